#ifndef VANTREL_APP_PROMPTER_H
#define VANTREL_APP_PROMPTER_H

#include <cstdio>
#include <string>

// Answers read line by line after a prompt on standard output. Every question
// repeats until its answer is acceptable, so the end of the input must stop
// the questions instead of asking forever.
class Prompter {
 public:
  // lost names what the end of the input leaves undone.
  Prompter(FILE* in, const char* lost) : mIn(in), mLost(lost) {}

  // The next line without its line end; false at the end of the input.
  bool Ask(const char* prompt, std::string& answer) {
    fputs(prompt, stdout);
    fflush(stdout);
    answer.clear();
    int c;
    while ((c = fgetc(mIn)) != EOF && c != '\n') answer.push_back(static_cast<char>(c));
    if (c == EOF && answer.empty()) {
      fprintf(stderr, "\nEnd of input: %s\n", mLost);
      return false;
    }
    return true;
  }
  // The first word of the next line that is not blank.
  bool AskWord(const char* prompt, std::string& word) {
    std::string line;
    do {
      if (!Ask(prompt, line)) return false;
      size_t start = line.find_first_not_of(" \t\r");
      word = start == std::string::npos ? "" : line.substr(start, line.find_first_of(" \t\r", start) - start);
    } while (word.empty());
    return true;
  }

 private:
  FILE* mIn;
  const char* mLost;
};

#endif
