/*
 * Checks the warnings about doubtful -o values. One test runs a table of format names through
 * WarnUnknownListFormat, for a command with a --wide flag and one without, and compares the
 * complete message. The other gives WarnFormatNamedValuesFile file names that equal a format, then
 * near misses. Each call writes to a fresh stream, where an empty string means that no warning was
 * given.
 */
#include "commands/output_checks.h"

#include <gtest/gtest.h>

#include <sstream>

namespace addon::commands {
namespace {

TEST(OutputChecksTest, ListFormatsThatFallBackToATableAreWarnedAbout) {
  // A list command without a wide table, and one with (--wide, as install list has).
  cli::Command plain;
  cli::Command with_wide;
  bool wide = false;
  // Having the flag is what makes "wide" a known format: its value stays false throughout the
  // test.
  with_wide.Flags().BoolVarP(&wide, "wide", "", false, "");
  // "TABLE" passes because a table is printed anyway, whereas "JSON" is warned about: its writer
  // expects JSON and gets a table.
  const struct {
    const char* value;
    bool warned;       // on the plain command
    bool warned_wide;  // on the command with a wide table
  } cases[] = {
      {"", false, false},
      {"table", false, false},
      {"TABLE", false, false},
      {"json", false, false},
      {"yaml", false, false},
      {"listtable", false, false},
      {"jsn", true, true},
      {"JSON", true, true},
      {"yml", true, true},
      {"wide", true, false},
      {"jsonpath={.items}", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    for (bool on_wide : {false, true}) {
      std::ostringstream err;
      WarnUnknownListFormat(on_wide ? with_wide : plain, c.value, err);
      if (!(on_wide ? c.warned_wide : c.warned)) {
        EXPECT_EQ(err.str(), "");
      } else {
        EXPECT_EQ(err.str(), std::string("Warning: unknown output format \"") + c.value +
                                 "\", printing a table; the formats are table, json, yaml, listtable" +
                                 (on_wide ? ", wide" : "") + "\n");
      }
    }
  }
}

TEST(OutputChecksTest, ValuesFilesNamedExactlyLikeAFormatAreWarnedAbout) {
  for (const char* path : {"json", "yaml", "yml", "table"}) {
    std::ostringstream err;
    WarnFormatNamedValuesFile(path, err);
    EXPECT_NE(err.str().find(std::string("written to the file \"") + path + "\""), std::string::npos) << path;
  }
  std::ostringstream schema;
  // The third argument says that a schema was written, which changes the wording and adds the hint
  // about --values-schema=FORMAT.
  WarnFormatNamedValuesFile("json", schema, true);
  EXPECT_EQ(schema.str(),
            "Warning: -o names the file to write, not an output format: the configuration schema was written to the "
            "file \"json\"; --values-schema=FORMAT chooses its format\n");
  for (const char* path : {"", "values.yaml", "./yaml", "YAML", "json/"}) {
    std::ostringstream err;
    WarnFormatNamedValuesFile(path, err);
    EXPECT_EQ(err.str(), "") << path;
  }
}

}  // namespace
}  // namespace addon::commands
