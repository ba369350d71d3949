/*
 * Runs a plugin's built-in commands in process and checks their output, their errors and the files
 * they write. Each run builds a new TestPlugin, from a changed descriptor where a hook, alias or
 * command map matters, and passes its root command and the arguments to Exec, which hands back the
 * error and both output streams. The documentation tests write into a TempDir and read the pages
 * back with ListDir and Slurp.
 */
#include "plugin/builtin.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

#include "base/files.h"
#include "build_info.h"
#include "codec/json.h"
#include "test_util.h"

namespace addon::plugin {
namespace {

using testing::Exec;
using testing::TestPlugin;

// Returns names without their path, sorted and free of duplicates by the set, so a whole directory
// can be compared in one check. A directory that cannot be opened gives an empty set.
std::set<std::string> ListDir(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

// A file that cannot be opened reads as empty text, so a missing page shows up as a mismatch with
// the expected content, not as an error of its own.
std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Cleanup goes one level deep: unlink removes plain files and rmdir needs an empty directory, so a
// test that made a subdirectory here would leave the folder behind.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the X characters in place, so the template has to be a writable array.
    char tmpl[] = "/tmp/plugin-test-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() {
    for (const std::string& f : ListDir(path_)) unlink((path_ + "/" + f).c_str());
    rmdir(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(BuiltinTest, VersionAndDescribePrintOneLine) {
  TestPlugin p;
  // The extra argument is ignored, not rejected.
  auto v = Exec(p.root(), {"version", "extra"});
  EXPECT_FALSE(v.error);
  EXPECT_EQ(v.out, "v1.0.0\n");
  TestPlugin q;
  auto d = Exec(q.root(), {"describe"});
  EXPECT_EQ(d.out, "Widget management\n");
  EXPECT_EQ(d.err, "");
}

TEST(BuiltinTest, BuiltinsAreHidden) {
  TestPlugin p;
  for (const char* name : {"version", "describe", "info", "post-install", "generate-docs", "lint"}) {
    // Without this flag a command missing from the root would pass unnoticed, since the Hidden
    // check runs only on a name match.
    bool found = false;
    for (const auto& c : p.root().Children())
      if (c->Name() == name) {
        found = true;
        EXPECT_TRUE(c->Hidden) << name;
      }
    EXPECT_TRUE(found) << name;
  }
}

TEST(BuiltinTest, PostInstallRunsTheHook) {
  TestPlugin ok;
  auto r = Exec(ok.root(), {"post-install"});
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.out + r.err, "");

  // The hook is set before the plugin is built from the descriptor. Its error comes back from the
  // run unchanged, while the error stream shows it with the "Error: " prefix.
  auto d = testing::TestDescriptor();
  d->PostInstallHook = [] { return base::Error("cannot configure"); };
  TestPlugin failing(d);
  auto f = Exec(failing.root(), {"post-install"});
  EXPECT_EQ(f.error.Text(), "cannot configure");
  EXPECT_EQ(f.err, "Error: cannot configure\n");  // no usage text
}

TEST(BuiltinTest, InfoCompletesTheCommandMap) {
  auto d = testing::TestDescriptor();
  d->Aliases = {"w"};
  // The entry leaves description and aliases empty. In the output they are filled from the source
  // command "thing", giving "Operations for things" and the alias "t", while the given "gadget"
  // and "ov" stay as they are.
  d->CommandMap = {{"thing", "gadget", "ov", "", {}}};
  TestPlugin p(d);
  auto r = Exec(p.root(), {"info"});
  ASSERT_FALSE(r.error) << r.error.Text();
  EXPECT_EQ(r.out,
            std::string(R"({"name":"widget","description":"Widget management","version":"v1.0.0","buildSHA":"",)"
                        R"("releaseType":"ga","digest":"","group":"Manage","docURL":"","completionType":0,)"
                        R"("aliases":["w"],"commandMap":[{"srcPath":"thing","dstPath":"gadget","overrides":"ov",)"
                        R"("description":"Operations for things","aliases":["t"]}],"pluginRuntimeVersion":")") +
                build::kRuntimeVersion + R"(","binaryArch":")" + BinaryArch() + "\"}\n");
}

TEST(BuiltinTest, GenerateDocsWritesTheTree) {
  TempDir dir;
  TestPlugin p;
  auto r = Exec(p.root(), {"generate-docs", "--docs-dir", dir.path()});
  ASSERT_FALSE(r.error) << r.error.Text();
  // File names are the command path joined by underscores, one page per command. The exact set
  // also shows that the hidden built-in commands get no page.
  EXPECT_EQ(ListDir(dir.path()), (std::set<std::string>{"plenx.md", "plenx_widget.md", "plenx_widget_thing.md",
                                                        "plenx_widget_thing_make.md", "plenx_widget_thing_show.md"}));
  std::string top = Slurp(dir.path() + "/plenx.md");
  EXPECT_EQ(top,
            "## plenx\n\nThe main PLENX CLI\n\n### Options\n\n```\n  -h, --help   help for plenx\n```\n\n"
            "### SEE ALSO\n\n* [plenx widget](plenx_widget.md)\t - Widget management\n\n");
  // The command's own flags are listed apart from the inherited --verbose, and the link under SEE
  // ALSO leads back up to the parent command.
  EXPECT_EQ(Slurp(dir.path() + "/plenx_widget_thing_make.md"),
            "## plenx widget thing make\n\nMake a thing\n\n```\nplenx widget thing make NAME [flags]\n```\n\n"
            "### Options\n\n```\n"
            "      --dry-run       Only print what would be made\n"
            "  -h, --help          help for make\n"
            "  -s, --size string   Size of the thing\n```\n\n"
            "### Options inherited from parent commands\n\n```\n"
            "      --verbose int32   Sets the log level between 0 to 9 for this command invocation.\n```\n\n"
            "### SEE ALSO\n\n* [plenx widget thing](plenx_widget_thing.md)\t - Operations for things\n\n");
  for (const std::string& f : ListDir(dir.path()))
    EXPECT_EQ(Slurp(dir.path() + "/" + f).find("Auto generated"), std::string::npos) << f;
  // The plugin root is a root again after the run.
  EXPECT_FALSE(p.root().HasParent());
}

TEST(BuiltinTest, GenerateDocsDocumentsMappedCommands) {
  TempDir dir;
  auto d = testing::TestDescriptor();
  // Maps the nested command "thing make" to "mk" directly below the top command. Its page is
  // therefore plenx_mk.md, described by the source command's own "Make a thing", and the plugin's
  // usual entry stays beside it.
  d->CommandMap = {{"thing make", "mk", "", "", {}}};
  TestPlugin p(d);
  auto r = Exec(p.root(), {"generate-docs", "-d", dir.path()});
  ASSERT_FALSE(r.error) << r.error.Text();
  ASSERT_TRUE(ListDir(dir.path()).count("plenx_mk.md"));
  std::string top = Slurp(dir.path() + "/plenx.md");
  EXPECT_NE(top.find("* [plenx mk](plenx_mk.md)\t - Make a thing\n"), std::string::npos);
  EXPECT_NE(top.find("* [plenx widget](plenx_widget.md)\t - Widget management\n"), std::string::npos);
}

TEST(BuiltinTest, GenerateDocsNeedsAnExistingDirectory) {
  TempDir dir;
  // The stream in the braces is a temporary, so the file is written and closed before the command
  // runs.
  std::string file = dir.path() + "/file";
  { std::ofstream(file) << "x"; }
  TestPlugin p;
  auto r = Exec(p.root(), {"generate-docs", "--docs-dir", file});
  EXPECT_EQ(r.error.Text(), "error reading docs output directory '" + file +
                                "', make sure directory exists or provide docs output directory as input value "
                                "to '--docs-dir' flag");
  // The refused run must add nothing to the folder and leave the file's content alone.
  EXPECT_EQ(ListDir(dir.path()), std::set<std::string>{"file"});
  EXPECT_EQ(Slurp(file), "x");

  TestPlugin q;
  // A path that does not exist adds the stat failure to the message, unlike the plain file above,
  // where stat succeeds and the message ends at the flag name.
  std::string missing = dir.path() + "/missing";
  auto m = Exec(q.root(), {"generate-docs", "--docs-dir", missing});
  EXPECT_EQ(m.error.Text(), "error reading docs output directory '" + missing +
                                "', make sure directory exists or provide docs output directory as input value "
                                "to '--docs-dir' flag: stat " +
                                missing + ": no such file or directory");
  // The command reports the missing directory and does not create it.
  EXPECT_FALSE(base::PathExists(missing));
}

}  // namespace
}  // namespace addon::plugin
