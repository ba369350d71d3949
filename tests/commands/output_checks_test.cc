#include "commands/output_checks.h"

#include <gtest/gtest.h>

#include <sstream>

namespace addon::commands {
namespace {

TEST(OutputChecksTest, ListFormatsThatFallBackToATableAreWarnedAbout) {
  const struct {
    const char* value;
    bool warned;
  } cases[] = {
      {"", false},
      {"table", false},
      {"TABLE", false},
      {"json", false},
      {"yaml", false},
      {"listtable", false},
      {"jsn", true},
      {"JSON", true},
      {"yml", true},
      {"wide", true},
      {"jsonpath={.items}", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    std::ostringstream err;
    WarnUnknownListFormat(c.value, err);
    if (!c.warned) {
      EXPECT_EQ(err.str(), "");
    } else {
      EXPECT_EQ(err.str(), std::string("Warning: unknown output format \"") + c.value +
                               "\", printing a table; the formats are table, json, yaml, listtable\n");
    }
  }
}

TEST(OutputChecksTest, ValuesFilesNamedExactlyLikeAFormatAreWarnedAbout) {
  for (const char* path : {"json", "yaml", "yml", "table"}) {
    std::ostringstream err;
    WarnFormatNamedValuesFile(path, err);
    EXPECT_NE(err.str().find(std::string("written to the file \"") + path + "\""), std::string::npos) << path;
  }
  for (const char* path : {"", "values.yaml", "./yaml", "YAML", "json/"}) {
    std::ostringstream err;
    WarnFormatNamedValuesFile(path, err);
    EXPECT_EQ(err.str(), "") << path;
  }
}

}  // namespace
}  // namespace addon::commands
