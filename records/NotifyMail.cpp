#include "base/CheckExecutable.h"
#include "base/RunTime.h"
#include "base/cpLog.h"
#include "base/cpPipeChild.h"
#include "base/cpStringArray.h"
#include "base/cpsAddresses.h"
#include "records/Notify.h"
#include "records/Settings.h"

// Mail goes to the system's sendmail with the message on its standard input;
// a line of one "." ends the message there.

namespace {

// A message line of one "." would end the mail early: it goes as "..", which
// sendmail delivers as it stands.
std::string KeepLoneDots(const std::string& text) {
  std::string out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (line == "." || line == ".\r") out += ".";
    out += line;
    if (end < text.size()) out += "\n";
    start = end + 1;
  }
  return out;
}

// The blank line after the subject keeps every message line out of the headers.
std::string NotificationMail(Notify::Event event, const std::string& text) {
  std::string subject = "Subject: <!--PRODUCTNAME--> Notification: ";
  BrandStrings(subject);
  return subject + Notify::EventName(event) + "\n\n" + KeepLoneDots(text) + "\n" + ".\n";
}

std::string TestMail() {
  std::string mail =
      "Subject: <!--PRODUCTNAME--> Test Message: Test Message\n\n"
      "This is a test message from <!--PRODUCTNAME-->\n.\n";
  BrandStrings(mail);
  return mail;
}

std::string SenderArgument() {
  std::string sender = "-f <!--PRODUCTNAME-->";
  BrandStrings(sender);
  return sender;
}

// A test message is sent while a web request waits for the answer.
constexpr int kTestMailSeconds = 20;

// Recipients go one argument each after "--", so none is read as an option.
// A time limit of 0 waits as long as sendmail takes.
int RunSendmail(const std::string& program, const cpStringArray& recipients, const std::string& mail,
                int timeLimit) {
  PipeChild child;
  child.SetProgram(program);
  child.SetTimeLimit(timeLimit);
  child.PushCopy(program);
  child.PushCopy(SenderArgument());
  child.PushCopy("--");
  for (uint32_t i = 0; i < recipients.size(); ++i) child.PushCopy(recipients.Get(i));
  return child.PipeTo(mail);
}

bool FindSendmail(std::string& program) {
  std::string error;
  if (CheckExecutable(program, "sendmail", "/usr/sbin/sendmail", error)) return true;
  cpLog(4, "Could not locate sendmail");
  return false;
}

// Only checked addresses reach sendmail; a list edited by hand may hold others.
void KeepValidAddresses(cpStringArray& recipients) {
  for (uint32_t i = recipients.size(); i-- > 0;) {
    if (cpsIsValidEmailAddress(recipients.Get(i))) continue;
    cpLog(4, "Not mailing to invalid address %s", recipients.Get(i));
    recipients.DeleteIndex(i);
  }
}

}  // namespace

void Notify::SendEmails(const Settings& settings, int level, Event event, const std::string& text) {
  (void)level;
  if (!EventOn(settings, "EmailNotifications", event)) return;
  std::string mail = NotificationMail(event, text);
  cpStringArray recipients;
  if (GetEmailAddresses(recipients, settings)) KeepValidAddresses(recipients);
  if (recipients.size() == 0) {
    cpLog(7, "no email addresses configured");
    return;
  }
  std::string joined;
  recipients.Join(joined, " ");
  cpLog(7, "emailing this msg to %s:\n%s", joined.c_str(), mail.c_str());
  std::string program;
  if (!FindSendmail(program)) return;
  if (RunSendmail(program, recipients, mail, 0) != 0) cpLog(4, "Error from sendmail while delivering email notifications");
}

bool Notify::TestEmailAddress(const std::string& address) {
  if (!cpsIsValidEmailAddress(address)) return false;
  std::string program;
  if (!FindSendmail(program)) return false;
  cpStringArray recipient;
  recipient.PushCopy(address);
  return RunSendmail(program, recipient, TestMail(), kTestMailSeconds) == 0;
}
