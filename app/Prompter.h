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
    if (ReadLine(answer)) return true;
    fprintf(stderr, "\nEnd of input: %s\n", mLost);
    return false;
  }
  // The next line without its end, which is "\n", "\r\n" or a lone "\r", as
  // the password reader ends a line: a script written with CR LF ends gives
  // the same answers. False at the end of the input, or on an error, with
  // nothing read.
  bool ReadLine(std::string& line) {
    line.clear();
    int c;
    while ((c = fgetc(mIn)) != EOF && c != '\n' && c != '\r') line.push_back(static_cast<char>(c));
    if (c == '\r') {
      int next = fgetc(mIn);
      if (next != '\n' && next != EOF) ungetc(next, mIn);
    }
    return c != EOF || !line.empty();
  }
  // Whether reading the input failed (not merely ended).
  bool ReadFailed() const { return ferror(mIn) != 0; }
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
