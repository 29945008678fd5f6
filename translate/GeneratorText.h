#ifndef VANTREL_TRANSLATE_GENERATORTEXT_H
#define VANTREL_TRANSLATE_GENERATORTEXT_H

#include <string>

class ACLEntry;
class ACLList;
class cpBuffer;
class cpStringArray;

// The one gate for user text on its way into device commands. Generated
// lines are typed into a device's command line, so a line break inside a
// note or a name would start a command of its own, and "?" asks the CLI for
// help in the middle of a line.

// Removes every control character (0x00-0x1F and 0x7F).
void RemoveControlCharacters(std::string& text);
// Replaces every control character by replacement.
void ReplaceControlCharacters(std::string& text, char replacement);
// Removes whitespace, control characters and "?" (object-group names).
void RemoveNonNameCharacters(std::string& text);
// The lines of a note as remark texts, appended to lines: "\r\n", "\r" and
// "\n" end a line, control characters and "?" are removed and each line is
// cut to maxLength characters. A line left empty or blank is not appended:
// a device refuses a remark without text, which would stop the deployment
// with the list half typed.
bool RemarkLines(const char* text, unsigned int maxLength, cpStringArray& lines);
// The longest list, zone or prefix name a generator accepts: "access-list
// NAME" must fit a 253-character command prefix.
constexpr unsigned int kMaxCommandName = 241;
// A list, zone or prefix name as one command word: printable ASCII without
// blanks, '"' or '?', at most maxLength characters, and not empty unless
// allowEmpty. Otherwise false with a message that names what it is.
bool CheckCommandName(const char* what, const std::string& name, unsigned int maxLength, bool allowEmpty,
                      std::string& message);

// iptables: a note as one "# " comment line, its control characters made
// blanks, so that no part of it becomes a command of the rule set.
std::string IptablesCommentLine(const char* notes);

namespace junos {
// A note inside "/* ... */": slashes and stars are replaced until no
// comment marker is left, so the text can never close the comment.
std::string CommentText(const std::string& text);
// A term name from a naming comment: at most limit characters, each one
// outside letters, digits, "." and "_" made "_".
std::string PrepareTermName(const std::string& name, size_t limit);
// A text between double quotes, its quotes and backslashes escaped and its
// control characters replaced, so it cannot end a statement or a block.
std::string QuotedText(const std::string& text);
// A name as the configuration holds it: plain when it is one word of safe
// characters, quoted otherwise.
std::string ConfigName(const std::string& name);
}  // namespace junos

// Appends text to a generator's output, the capacity doubled when it runs
// out, so that a long output is neither copied per line nor joined from
// pieces at the end. False when the output would pass 4 GB or memory runs out.
bool AppendGrowing(cpBuffer& out, const std::string& text);

// Generator failures name the entry by its place in the caller's list and
// its printed form. The generators number their copy before unrolling, so
// that the rules an entry unrolls into keep its number; rules that come
// from a sub-list are named as such.
void NumberForMessages(ACLList& list);
std::string DescribeEntry(const ACLList& list, const ACLEntry& entry);
// Sets *message (when given) to text; always false, for "return Fail(...)".
bool GeneratorFailure(std::string* message, const std::string& text);
// A permit the device cannot hold, left out (which only narrows the list):
// "Left out ENTRY: why." and a line end, added to *message (when given) for
// the caller to show with the list it writes. Always true.
bool GeneratorLeftOut(std::string* message, const ACLList& list, const ACLEntry& entry, const std::string& why);

#endif
