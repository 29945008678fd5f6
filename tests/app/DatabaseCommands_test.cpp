/*
 * Drives SetCommand on a record type of its own, so no database is needed, and compares its
 * answer, its error output and the value that got saved. The test steers the save through static
 * members, registers the record with a factory and names it by words, as a command line would.
 * Each case runs in a child process, whose returned text comes back as the report.
 */
#include "app/DatabaseCommands.h"

#include <gtest/gtest.h>

#include <string>

#include "base/cpStringArray.h"
#include "db/Schema.h"
#include "tests/base/ChildProcess.h"

namespace {

// A record type without a table: "known" is its one record, whose field
// "value" takes any text but "bad"; notes left by the set and the save and
// the save's answer come from the test.
class NoteRecord : public Schema {
 public:
  // Static because Clone() hands out a blank record: settings made on the registered object would
  // not reach a clone of it.
  static inline std::string sSaveNote;
  static inline bool sSaveWorks = true;
  static inline std::string sSaved;

  Schema* Clone() override { return new NoteRecord(); }
  void EnumFields(cpStringArray& names) const override {
    names.clear();
    names.push_back("value");
  }
  Result Save() override {
    if (!sSaveWorks) return Result::Failed(sSaveNote);
    sSaved = mValue;
    return Result::Ok();
  }
  std::optional<std::string> SchemaGet(const std::string&) override { return mValue; }
  Result SchemaSet(const std::string& name, const std::string& value) override {
    if (name != "value" || value == "bad") return Result::Refused("refused");
    mValue = value;
    return Result::Ok();
  }
  Result Load(int) override { return Result::NotFound(""); }
  Result Load(const std::string& name) override {
    return name == "known" ? Result::Ok() : Result::NotFound("notes " + name + " not found");
  }
  const char* Table() const override { return "notes"; }

 private:
  std::string mValue;
};

TEST(SetCommand, ReportsNotesAndRefusals) {
  const struct {
    const char* field;
    const char* value;
    std::string saveNote;
    bool saveWorks;
    bool result;
    std::string errors;
    std::string saved;
  } cases[] = {
      {"value", "v1", "", true, true, "", "v1"},
      {"value", "v4", "disk full", false, false, "Error saving object: disk full\n", ""},
      {"value", "bad", "", true, false, "Error setting field: refused\n", ""},
      {"other", "v5", "", true, false, "Error setting field: refused\n", ""},
  };
  for (const auto& c : cases) {
    // sSaved is not reset between cases, so each needs a process of its own. In a shared one the
    // v1 saved by the first case would still show in the second, whose failed save expects
    // nothing.
    ChildResult result = RunInChild([&] {
      NoteRecord::sSaveNote = c.saveNote;
      NoteRecord::sSaveWorks = c.saveWorks;
      SchemaFactory factory;
      factory.Register(new NoteRecord());
      RecordWords words = {"no", "known", c.field, true, true};
      bool ok = SetCommand(factory, words, c.value).IsOk();
      return std::string(ok ? "ok " : "failed ") + NoteRecord::sSaved;
    });
    EXPECT_EQ(std::string(c.result ? "ok " : "failed ") + c.saved, result.report) << c.value;
    EXPECT_EQ(c.errors, result.errors) << c.value;
  }
}

}  // namespace
