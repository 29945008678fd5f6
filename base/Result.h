#ifndef VANTREL_BASE_RESULT_H
#define VANTREL_BASE_RESULT_H

#include <string>
#include <utility>

// What a call that can fail answers: a code saying what kind of failure it
// was and the message a user is shown. Every layer returns this one type, so
// a page maps it to its error line and the web service to its fault in one
// place each.
class [[nodiscard]] Result {
 public:
  enum class Code {
    kOk,
    kNotFound,  // the record or position named does not exist
    kRefused,   // the input or the request breaks a rule; nothing was changed
    kConflict,  // someone else holds or changed the thing meanwhile
    kFailed,    // the database, a device, a file or a peer failed
  };

  Result() = default;
  static Result Ok() { return Result(); }
  // A success with lines its caller still passes on: a device's warnings,
  // what a deployment read back.
  static Result Ok(std::string note) { return Result(Code::kOk, std::move(note)); }
  static Result NotFound(std::string message) { return Result(Code::kNotFound, std::move(message)); }
  static Result Refused(std::string message) { return Result(Code::kRefused, std::move(message)); }
  static Result Conflict(std::string message) { return Result(Code::kConflict, std::move(message)); }
  static Result Failed(std::string message) { return Result(Code::kFailed, std::move(message)); }

  bool IsOk() const { return mCode == Code::kOk; }
  Code GetCode() const { return mCode; }
  const std::string& Message() const { return mMessage; }
  // The same kind of failure in the caller's words; a success stays one.
  Result WithMessage(std::string message) const {
    return IsOk() ? Result() : Result(mCode, std::move(message));
  }

 private:
  Result(Code code, std::string message) : mCode(code), mMessage(std::move(message)) {}

  Code mCode = Code::kOk;
  std::string mMessage;
};

#endif
