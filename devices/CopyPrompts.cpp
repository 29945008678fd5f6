#include "devices/CopyPrompts.h"

#include <cctype>
#include <cstring>

namespace {

// The words that tell a question apart, without blanks and in lower case,
// and the answer each asks for. The first row found decides: an account or
// a port is asked "of the remote host" too.
const struct {
  const char* words;
  std::string CopyAnswers::*answer;
} kQuestions[] = {
    {"password", &CopyAnswers::password},       {"port", &CopyAnswers::port},
    {"user", &CopyAnswers::user},               {"sourcefile", &CopyAnswers::source},
    {"destinationfile", &CopyAnswers::destination}, {"remotefile", &CopyAnswers::remote},
    {"host", &CopyAnswers::host},               {"address", &CopyAnswers::host},
};

std::string Squeezed(const std::string& text) {
  std::string out;
  for (char c : text)
    if (!isspace(static_cast<unsigned char>(c))) out += static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

void CopyPrompts::Add(const CopyAnswers& answers, bool next) {
  if (next) mCopies.push_front(answers);
  else mCopies.push_back(answers);
}

void CopyPrompts::Done() {
  if (!mCopies.empty()) mCopies.pop_front();
  mAsked.clear();
  mStarted = false;
}

CopyPrompts::Reading CopyPrompts::Read(const std::string& text,
                                       bool (*isPrompt)(const std::string& line, void* context), void* context,
                                       std::string& answer, std::string& question) {
  if (!mStarted || mCopies.empty()) return Reading::kNone;
  size_t start = text.find_last_of('\n');
  question = text.substr(start == std::string::npos ? 0 : start + 1);
  while (!question.empty() && isspace(static_cast<unsigned char>(question.back()))) question.pop_back();
  while (!question.empty() && isspace(static_cast<unsigned char>(question.front()))) question.erase(0, 1);
  // The device's own prompt again: the copy is over, the next one's turn.
  if (!question.empty() && strchr(">#$%", question.back()) != nullptr && isPrompt(question, context)) {
    Done();
    return Reading::kNone;
  }
  if (question.empty() || (question.back() != '?' && question.back() != ':') || isPrompt(question, context))
    return Reading::kNone;
  const std::string words = Squeezed(question);
  for (const auto& row : kQuestions) {
    if (words.find(row.words) == std::string::npos) continue;
    answer = mCopies.front().*row.answer;
    bool first = mAsked.insert(words).second;
    return first && !answer.empty() ? Reading::kAnswered : Reading::kUnknown;
  }
  return Reading::kUnknown;
}
