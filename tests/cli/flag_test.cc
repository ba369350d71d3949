/*
 * Checks how a FlagSet turns command-line words into typed values, positionals, errors and
 * warnings. Flags are defined first, bound to variables where the test needs them; Parse then
 * reads the words from left to right, writes accepted values through those bindings and marks the
 * flags as changed. ParseInt and ParseBool, whose rules and messages show up in Parse errors, are
 * also tested directly. The remaining cases compare the help listing, the deprecation warnings
 * that Parse collects, and the aborts on conflicting definitions.
 */
#include "cli/flag.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace addon::cli {
namespace {

// A set like the ones commands use: a bool with shorthand, a text with shorthand, an int32 with
// shorthand, two bools for shorthand groups, and long-only flags.
struct Fixture {
  // The flags hold the addresses of the variables below, so Parse writes straight into this
  // object. A copied Fixture would not get its own bindings.
  FlagSet fs{"test"};
  bool yes = false, a = false, b = false, force = false;
  std::string output;
  int32_t replicas = 0, count = 0;
  Fixture() {
    fs.BoolVarP(&yes, "yes", "y", false, "Skip the prompt");
    fs.StringVarP(&output, "output", "o", "", "Output format");
    fs.Int32VarP(&replicas, "replicas", "r", 0, "Replicas");
    fs.BoolVarP(&a, "alpha", "a", false, "A");
    fs.BoolVarP(&b, "beta", "b", false, "B");
    fs.BoolVarP(&force, "force", "", false, "Force");
    fs.Int32VarP(&count, "count", "", 0, "Count");
  }
};

TEST(FlagParse, AcceptedCommandLines) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> positionals;
    std::string output;
    bool yes;
    int32_t replicas;
    // Number of positionals seen before the -- word, or -1 when there is none: "a -- --x -y" gives
    // 1 and "-- b" gives 0.
    int dash;
  };
  // With a shorthand, = is a separator just when text follows it: -o=json gives json, but -o=
  // gives the text "=". The long form --output= gives an empty text. In a group, the first flag
  // that needs a value takes the rest of the word, or the next word if nothing is left, so -yox
  // and -yo x both set yes and give x. Integers follow their prefix: 017 and 0o17 are both 1 * 8 +
  // 7 = 15.
  const std::vector<Case> cases = {
      // Flags may appear before, between and after positionals.
      {{"get", "foo", "--output", "json", "bar"}, {"get", "foo", "bar"}, "json", false, 0, -1},
      // A bool never consumes the next word.
      {{"--yes", "false"}, {"false"}, "", true, 0, -1},
      // A text flag consumes the next word verbatim, even one that looks like a flag.
      {{"--output", "--yes"}, {}, "--yes", false, 0, -1},
      {{"-ojson"}, {}, "json", false, 0, -1},
      {{"-o=json"}, {}, "json", false, 0, -1},
      {{"-o="}, {}, "=", false, 0, -1},
      {{"--output="}, {}, "", false, 0, -1},
      {{"-o", "-y"}, {}, "-y", false, 0, -1},
      {{"-y=false"}, {}, "", false, 0, -1},
      {{"-yo", "x"}, {}, "x", true, 0, -1},
      {{"-yox"}, {}, "x", true, 0, -1},
      {{"a", "--", "--x", "-y"}, {"a", "--x", "-y"}, "", false, 0, 1},
      {{"--", "b"}, {"b"}, "", false, 0, 0},
      {{"-", ""}, {"-", ""}, "", false, 0, -1},
      {{"-o", "a", "-o", "b"}, {}, "b", false, 0, -1},
      {{"-r", "0x1F"}, {}, "", false, 31, -1},
      {{"--replicas=0o17"}, {}, "", false, 15, -1},
      {{"--replicas=017"}, {}, "", false, 15, -1},
      {{"--replicas=0b101"}, {}, "", false, 5, -1},
      {{"--replicas=1_000"}, {}, "", false, 1000, -1},
      {{"--replicas=-2147483648"}, {}, "", false, -2147483648, -1},
      {{"--replicas=+7"}, {}, "", false, 7, -1},
      {{"-r0"}, {}, "", false, 0, -1},
  };
  for (const Case& c : cases) {
    // A new set for each row keeps values and changed marks from leaking into the next one.
    Fixture f;
    base::Error err = f.fs.Parse(c.args);
    std::string line = ::testing::PrintToString(c.args);
    // ASSERT leaves the whole test at the first row that fails to parse, so the message names the
    // command line. The EXPECT checks below let later rows run.
    ASSERT_FALSE(err) << line << ": " << err.Text();
    EXPECT_EQ(f.fs.Args(), c.positionals) << line;
    EXPECT_EQ(f.output, c.output) << line;
    EXPECT_EQ(f.yes, c.yes) << line;
    EXPECT_EQ(f.replicas, c.replicas) << line;
    EXPECT_EQ(f.fs.ArgsLenAtDash(), c.dash) << line;
  }
}

TEST(FlagParse, ShorthandGroupSetsEveryBool) {
  Fixture f;
  ASSERT_FALSE(f.fs.Parse({"-aby"}));
  EXPECT_TRUE(f.a);
  EXPECT_TRUE(f.b);
  EXPECT_TRUE(f.yes);
  // Changed is asked by long name even though the flag was given as -b.
  EXPECT_TRUE(f.fs.Changed("beta"));
  EXPECT_FALSE(f.fs.Changed("output"));
}

TEST(FlagParse, ErrorMessages) {
  // An unknown shorthand is reported with what is left of its group: in -yx the y is already
  // consumed, so the message says "in -x", while -xyz fails at once and is shown whole. Value
  // errors label the flag with its shorthand if it has one, as in "-r, --replicas", and otherwise
  // with the long name alone.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--bogus"}, "unknown flag: --bogus"},
      {{"--bogus=1"}, "unknown flag: --bogus"},
      {{"-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"-yx"}, "unknown shorthand flag: 'x' in -x"},
      {{"-xyz"}, "unknown shorthand flag: 'x' in -xyz"},
      // -yfalse: y is a bool, so "false" is read as more shorthands.
      {{"-yfalse"}, "unknown shorthand flag: 'f' in -false"},
      {{"--output"}, "flag needs an argument: --output"},
      {{"-o"}, "flag needs an argument: 'o' in -o"},
      {{"-yo"}, "flag needs an argument: 'o' in -o"},
      {{"---x"}, "bad flag syntax: ---x"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"--yes=maybe"},
       "invalid argument \"maybe\" for \"-y, --yes\" flag: strconv.ParseBool: parsing \"maybe\": invalid syntax"},
      {{"--force="}, "invalid argument \"\" for \"--force\" flag: strconv.ParseBool: parsing \"\": invalid syntax"},
      {{"-r", "abc"},
       "invalid argument \"abc\" for \"-r, --replicas\" flag: strconv.ParseInt: parsing \"abc\": invalid syntax"},
      {{"--count", "3000000000"},
       "invalid argument \"3000000000\" for \"--count\" flag: strconv.ParseInt: parsing \"3000000000\": value out of "
       "range"},
      {{"--count=-2147483649"},
       "invalid argument \"-2147483649\" for \"--count\" flag: strconv.ParseInt: parsing \"-2147483649\": value out of "
       "range"},
  };
  for (const auto& [args, message] : cases) {
    Fixture f;
    base::Error err = f.fs.Parse(args);
    ASSERT_TRUE(err) << ::testing::PrintToString(args);
    EXPECT_EQ(err.Text(), message) << ::testing::PrintToString(args);
  }
}

TEST(FlagParse, FirstErrorStopsButKeepsEarlierValues) {
  Fixture f;
  base::Error err = f.fs.Parse({"-o", "x", "--bogus", "--yes"});
  ASSERT_TRUE(err);
  // Values are stored as the words are read and are not rolled back, so -o survives the error,
  // while --yes comes after it and is never reached.
  EXPECT_EQ(f.output, "x");
  EXPECT_FALSE(f.yes);
  EXPECT_TRUE(f.fs.Changed("output"));
}

TEST(FlagParse, FailedSetLeavesFlagUnchanged) {
  Fixture f;
  ASSERT_TRUE(f.fs.Parse({"--replicas=x"}));
  // The mark is set once a value has been accepted, so text that does not parse leaves it off.
  EXPECT_FALSE(f.fs.Changed("replicas"));
  // Giving the default text still counts as changed.
  Fixture g;
  ASSERT_FALSE(g.fs.Parse({"--yes=false"}));
  EXPECT_TRUE(g.fs.Changed("yes"));
}

TEST(FlagParse, ValidateRefusesValuesThatParse) {
  FlagSet fs;
  int32_t level = 3;
  Flag* flag = fs.Int32VarP(&level, "level", "l", 3, "Level");
  // Validate gets the raw text and accepts it by returning an empty Error. It runs before the
  // value is stored, which is why level is still 3 after the refusal, and its message gets the
  // same "invalid argument" prefix as a type error.
  flag->Validate = [](std::string_view text) -> base::Error {
    return text == "5" ? base::Error("five is not allowed") : base::Error();
  };
  base::Error err = fs.Parse({"-l", "5"});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "invalid argument \"5\" for \"-l, --level\" flag: five is not allowed");
  EXPECT_EQ(level, 3);
  EXPECT_FALSE(fs.Changed("level"));
  // The type's own check comes first.
  EXPECT_EQ(fs.Parse({"--level=x"}).Text(),
            "invalid argument \"x\" for \"-l, --level\" flag: strconv.ParseInt: parsing \"x\": invalid syntax");
  // A failed Parse does not spoil the set: the same one accepts a later command line.
  ASSERT_FALSE(fs.Parse({"--level", "6"}));
  EXPECT_EQ(level, 6);
}

TEST(ParseInt, GoIntegerLiterals) {
  // The base comes from the prefix, in either letter case, and a bare leading 0 means octal. An
  // underscore may stand between digits or right after the prefix, so 0_7 is octal 7 and 0x_1F is
  // 31.
  const std::vector<std::pair<std::string, int64_t>> good = {{"0", 0},
                                                             {"-0", 0},
                                                             {"10", 10},
                                                             {"0X1f", 31},
                                                             {"0B11", 3},
                                                             {"0O7", 7},
                                                             {"0_7", 7},
                                                             {"0x_1F", 31},
                                                             {"2147483647", 2147483647},
                                                             {"-2147483648", -2147483648}};
  for (const auto& [text, value] : good) {
    // The second argument is the width in bits: 32 allows -2147483648 to 2147483647, although the
    // result is compared as int64_t.
    auto v = ParseInt(text, 32);
    ASSERT_TRUE(v) << text << ": " << v.error().Text();
    EXPECT_EQ(*v, value) << text;
  }
  // 08 fails because the leading 0 selects octal, which has no digit 8. 2147483648 is well formed
  // but one above the 32-bit maximum, so it gets the range message.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"", "invalid syntax"},
      {"0x", "invalid syntax"},
      {"1__0", "invalid syntax"},
      {"_1", "invalid syntax"},
      {"1_", "invalid syntax"},
      {"08", "invalid syntax"},
      {"1.5", "invalid syntax"},
      {" 1", "invalid syntax"},
      {"--1", "invalid syntax"},
      {"2147483648", "value out of range"},
      // The range is exceeded before the bad character is reached.
      {"99999999999x", "value out of range"}};
  for (const auto& [text, reason] : bad) {
    auto v = ParseInt(text, 32);
    ASSERT_FALSE(v) << text;
    EXPECT_EQ(v.error().Text(), "strconv.ParseInt: parsing \"" + text + "\": " + reason);
  }
}

TEST(ParseBool, AcceptsGoSpellingsOnly) {
  // The fallback is the opposite of the expected value, so a refused spelling fails the check
  // instead of passing by accident.
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_EQ(ParseBool(t).value_or(false), true) << t;
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) EXPECT_EQ(ParseBool(f).value_or(true), false) << f;
  for (const char* x : {"yes", "tRUE", "", "2"}) EXPECT_FALSE(ParseBool(x)) << x;
}

TEST(FlagUsages, AlignedListingSortedByName) {
  FlagSet fs("get");
  fs.Int32P("replicas", "n", 1, "Number of replicas");
  fs.StringP("output", "o", "table", "Output format. One of: table, json");
  fs.Bool("show-internal", false, "Show internal items\nincluding system ones");
  fs.BoolP("help", "h", false, "help for get");
  // The word in backquotes replaces the type name in the left column, and the backquotes are
  // dropped from the usage text.
  fs.StringP("file", "f", "", "Path to the `file` to read");
  fs.Bool("color", true, "Colorize output");
  fs.String("secret", "", "never listed");
  ASSERT_FALSE(fs.MarkHidden("secret"));
  // The longest left part, "  -n, --replicas int32", is 22 bytes; three spaces follow, so usage
  // text and continuation lines start at column 25. Defaults of false and empty text are left out,
  // and text defaults are quoted while numbers are not.
  const std::string expected =
      "      --color            Colorize output (default true)\n"
      "  -f, --file file        Path to the file to read\n"
      "  -h, --help             help for get\n"
      "  -o, --output string    Output format. One of: table, json (default \"table\")\n"
      "  -n, --replicas int32   Number of replicas (default 1)\n"
      "      --show-internal    Show internal items\n"
      "                         including system ones\n";
  EXPECT_EQ(fs.FlagUsages(), expected);
}

TEST(FlagUsages, DefaultsQuotedAndDeprecatedShorthandDropped) {
  FlagSet fs("x");
  fs.StringP("name", "n", "a \"b\"", "");
  fs.Int32("level", -3, "Level");
  // Deprecating the shorthand removes -n from the listing but keeps --name in it.
  ASSERT_FALSE(fs.MarkShorthandDeprecated("name", "use --name"));
  // Longest left part "      --name string" is 19 bytes: usage starts at column 22. An empty
  // usage leaves the padding in place.
  EXPECT_EQ(fs.FlagUsages(),
            "      --level int32   Level (default -3)\n"
            "      --name string    (default \"a \\\"b\\\"\")\n");
}

TEST(FlagWarnings, DeprecatedFlagWarnsOnEveryUse) {
  FlagSet fs("x");
  fs.StringP("old", "d", "", "Old");
  ASSERT_FALSE(fs.MarkDeprecated("old", "use --new instead"));
  ASSERT_FALSE(fs.MarkShorthandDeprecated("old", "use --old"));
  EXPECT_TRUE(fs.Lookup("old")->Hidden);
  EXPECT_EQ(fs.MarkDeprecated("old", "").Text(), "deprecated message for flag \"old\" must be set");
  ASSERT_FALSE(fs.Parse({"--old", "1", "-d", "2"}));
  // Using -d gives two warnings, first for the shorthand and then for the flag itself, so two uses
  // make three lines.
  EXPECT_EQ(fs.TakeWarnings(),
            "Flag --old has been deprecated, use --new instead\n"
            "Flag shorthand -d has been deprecated, use --old\n"
            "Flag --old has been deprecated, use --new instead\n");
  // Taking the warnings also clears them.
  EXPECT_EQ(fs.TakeWarnings(), "");
}

TEST(FlagDefinitionDeathTest, RedefinitionsAbort) {
  // The block runs in a child process, so the abort does not end the test program. The set is
  // built inside it, and its name appears in the expected message.
  EXPECT_DEATH(
      {
        FlagSet fs("set");
        fs.Bool("a", false, "");
        fs.Bool("a", false, "");
      },
      "set flag redefined: a");
  // The long names differ here; the shared shorthand alone is enough to abort.
  EXPECT_DEATH(
      {
        FlagSet fs("set");
        fs.BoolP("a", "h", false, "");
        fs.BoolP("help", "h", false, "");
      },
      "unable to redefine 'h' shorthand in \"set\" flagset: it's already used for \"a\" flag");
  EXPECT_DEATH(
      {
        FlagSet fs("set");
        fs.BoolP("a", "ab", false, "");
      },
      "\"ab\" shorthand is more than one ASCII character");
}

}  // namespace
}  // namespace addon::cli
