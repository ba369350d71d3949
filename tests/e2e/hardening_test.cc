// The binary against hostile names, servers that never answer, proxies and unsafe credentials:
// nothing on the cluster changes, no command hangs, and the errors read as kubectl's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "base/strings.h"
#include "common/connect_proxy.h"
#include "e2e/harness.h"

// Cases are written with designated initializers that name only the fields they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace addon::e2e {
namespace {

using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class HardeningTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = StartServer({ReadFileOr(ADDON_SOURCE_DIR "/tests/e2e/catalogue.json")}).release();
    ASSERT_NE(server_, nullptr);
    home_ = new Home(*server_, "team-a");
  }
  static void TearDownTestSuite() {
    delete home_;
    delete server_;
  }
  void SetUp() override {
    ASSERT_FALSE(server_->ClearFaults());
    home_->UseKubeconfig(home_->kubeconfig(), "");
  }
  // The tests share the server: each leaves it as it found it.
  void TearDown() override { ASSERT_FALSE(server_->Rollback()); }

  // A copy of the home's kubeconfig with text replaced, used by the next commands.
  std::string UseEditedKubeconfig(const std::string& name, const std::string& from, const std::string& to) {
    std::string text = ReadFileOr(home_->kubeconfig());
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    std::string path = home_->WorkPath(name);
    WriteText(path, text);
    home_->UseKubeconfig(path, "");
    return path;
  }

  // What kubectl prints on standard error for the same kubeconfig, or "" when kubectl is not
  // installed.
  static std::string KubectlErrors(const std::string& kubeconfig) {
    const char* kubectl = "/usr/bin/kubectl";
    if (access(kubectl, X_OK) != 0) return "";
    Outcome r = RunProgram(kubectl, {"--kubeconfig", kubeconfig, "get", "namespaces"},
                           EnvironmentWithout({"KUBECONFIG"}), nullptr, "", home_->root(), 60);
    return r.err;
  }

  static testapiserver::TestApiServer* server_;
  static Home* home_;
};

testapiserver::TestApiServer* HardeningTest::server_ = nullptr;
Home* HardeningTest::home_ = nullptr;

int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

TEST_F(HardeningTest, DotNamesTouchNothing) {
  // The error each command ends with (NAME replaced): refused by the path check, or not found
  // in a list. Either comes at once; a wait that ran out would say so instead.
  const std::string kPathCheck = "[may not be 'NAME']";
  struct Command {
    std::vector<std::string> args;
    std::string error;  // expected in standard error
  };
  const Command commands[] = {
      {{"repository", "delete", "NAME", "-y"}, kPathCheck},
      {{"repository", "get", "NAME"}, kPathCheck},
      {{"repository-install", "delete", "NAME", "-y"}, kPathCheck},
      {{"repository-install", "get", "NAME"}, kPathCheck},
      {{"repository-install", "update", "NAME", "--addon-repository-name", "standard-addons", "-y"}, kPathCheck},
      {{"repository-install", "reset", "NAME", "-y"}, kPathCheck},
      {{"install", "list", "--cluster-name", "c1", "-n", "NAME"}, kPathCheck},
      {{"install", "get", "db", "--cluster-name", "c1", "-n", "NAME"}, kPathCheck},
      {{"available-releases", "get", "NAME"}, kPathCheck},
      // These look the name up in a list.
      {{"install", "get", "db", "--cluster-name", "NAME"},
       "Error: 0 Addon with name db found in the cluster NAME under namespace team-a\n"},
      {{"install", "delete", "db", "--cluster-name", "NAME", "-y"}, "not found"},
      {{"available", "get", "NAME"}, "Error: can not get the addon NAME with version \n"},
  };
  ASSERT_FALSE(server_->ResetStats());
  for (const std::string name : {".", ".."}) {
    auto named = [&](std::string text) {
      for (size_t at = text.find("NAME"); at != std::string::npos; at = text.find("NAME", at + name.size()))
        text.replace(at, 4, name);
      return text;
    };
    for (const Command& command : commands) {
      std::vector<std::string> args;
      for (const std::string& a : command.args) args.push_back(named(a));
      SCOPED_TRACE(base::Join(args, " "));
      Outcome r = home_->Exec(args);
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_THAT(r.err, HasSubstr(named(command.error))) << r.err;
    }
  }
  // Only reads reached the server, and every object is still there.
  EXPECT_EQ(server_->RequestCount("DELETE", "*").value_or(-1), 0);
  EXPECT_EQ(server_->RequestCount("PUT", "*").value_or(-1), 0);
  EXPECT_EQ(server_->RequestCount("PATCH", "*").value_or(-1), 0);
  EXPECT_EQ(server_->RequestCount("POST", "*").value_or(-1), 0);
  EXPECT_FALSE(GetObject(*server_, AddonAPI(), "AddonRepository", kPublicNamespace, "standard-addons").is_null());
  EXPECT_FALSE(GetObject(*server_, AddonAPI(), "AddonRepository", kPublicNamespace, "extra-addons").is_null());
  EXPECT_FALSE(
      GetObject(*server_, AddonAPI(), "AddonRepositoryInstall", kPublicNamespace, "standard-addons-install").is_null());

  Outcome slash = home_->Exec({"repository", "get", "a/b"});
  EXPECT_EQ(slash.code, 1);
  EXPECT_THAT(slash.err, HasSubstr("invalid resource name \"a/b\": [may not contain '/']"));
}

TEST_F(HardeningTest, TransportFaultsEndTheCommandInTime) {
  struct Case {
    const char* name;
    std::string fault;
    std::vector<std::string> args;
    std::string cause;
    double max_seconds;
  } cases[] = {
      {"request that is never answered, --request-timeout",
       R"({"path":"/apis/*/addonrepositories","action":"hang","seconds":60,"count":-1})",
       {"repository", "list", "--request-timeout", "1s"},
       "net/http: request canceled (Client.Timeout exceeded while awaiting headers)",
       5},
      {"body that trickles in, --request-timeout (a bound on the whole request)",
       R"({"path":"/apis/*/addonrepositories","action":"endlessBody","chunkBytes":1,"intervalSeconds":0.2,
           "count":-1})",
       {"repository", "list", "--request-timeout", "2s"},
       "/addonrepositories\": net/http: request canceled (Client.Timeout exceeded while reading body)",
       6},
      {"connection probe that is never answered",
       R"({"path":"/version","action":"hang","seconds":60,"count":-1})",
       {"repository", "list"},
       "/version\": context deadline exceeded",
       7},
      {"connection cut in the middle of the body",
       R"({"path":"/apis/*/addonrepositories","action":"endlessBody","dropAfterBytes":100000,"count":-1})",
       {"repository", "list"},
       "/addonrepositories\": unexpected EOF",
       5},
      {"TLS handshake that stalls",
       R"({"action":"stallHandshake","seconds":60,"count":-1})",
       {"repository", "list"},
       "/version\": context deadline exceeded",
       7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(server_->ClearFaults());
    ASSERT_FALSE(server_->InjectFault(c.fault));
    Outcome r = home_->Exec(c.args);
    EXPECT_EQ(r.code, 1);
    EXPECT_THAT(r.err, HasSubstr(c.cause));
    EXPECT_LT(r.seconds, c.max_seconds);
  }
  ASSERT_FALSE(server_->ClearFaults());
  Outcome bad = home_->Exec({"repository", "list", "--request-timeout", "soon"});
  EXPECT_EQ(bad.code, 1);
  EXPECT_THAT(bad.err, HasSubstr("Invalid timeout value. Timeout must be a single integer in seconds, or an integer "
                                 "followed by a corresponding time unit (e.g. 1s | 2m | 3h)"));
  Outcome none = home_->Exec({"repository", "list", "--request-timeout", "0"});
  EXPECT_EQ(none.code, 0) << none.err;
}

TEST_F(HardeningTest, ProxiesAsKubectlUsesThem) {
  std::string down = "http://127.0.0.1:" + std::to_string(ClosedPort());
  // Variables never send a loopback server through a proxy, and ALL_PROXY is not consulted.
  Outcome direct =
      home_->Exec({"repository", "list"}, nullptr,
                  {"HTTPS_PROXY=" + down, "https_proxy=" + down, "ALL_PROXY=" + down, "all_proxy=" + down});
  EXPECT_EQ(direct.code, 0) << direct.err;

  // A proxy-url of the kubeconfig is used for every server.
  testenv::ConnectProxy proxy(server_->port());
  UseEditedKubeconfig("kc-proxy-up", "    server: ", "    proxy-url: " + proxy.url() + "\n    server: ");
  Outcome tunnelled = home_->Exec({"repository", "list"});
  EXPECT_EQ(tunnelled.code, 0) << tunnelled.err;
  EXPECT_THAT(proxy.targets(), ::testing::Contains("127.0.0.1:" + std::to_string(server_->port())));

  std::string kubeconfig =
      UseEditedKubeconfig("kc-proxy-down", "    server: ", "    proxy-url: " + down + "\n    server: ");
  Outcome failed = home_->Exec({"repository", "list"});
  EXPECT_EQ(failed.code, 1);
  std::string cause =
      "proxyconnect tcp: dial tcp 127.0.0.1:" + down.substr(down.rfind(':') + 1) + ": connect: connection refused";
  EXPECT_THAT(failed.err, AllOf(HasSubstr("Get \"" + server_->url() + "/version\": " + cause)));
  std::string kubectl = KubectlErrors(kubeconfig);
  if (!kubectl.empty()) {
    EXPECT_THAT(kubectl, HasSubstr(": " + cause));
  }
}

TEST_F(HardeningTest, UnsafeCredentialsAreRefusedBeforeAnyRequest) {
  std::string token = *server_->Token();
  std::string token_file = home_->WorkPath("crlf-token");
  WriteText(token_file, token + "\r\nX-Injected: yes\n");
  auto kubeconfig = server_->WriteKubeconfig(home_->WorkPath("kc-token-file"),
                                             {.auth = testapiserver::Auth::kTokenFile, .namespace_name = "team-a"});
  ASSERT_TRUE(kubeconfig);
  std::string text = ReadFileOr(*kubeconfig);
  size_t at = text.find("tokenFile: ");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, text.find('\n', at) - at, "tokenFile: " + token_file);
  WriteText(*kubeconfig, text);
  home_->UseKubeconfig(*kubeconfig, "");
  ASSERT_FALSE(server_->ResetStats());
  Outcome r = home_->Exec({"repository", "list"});
  EXPECT_EQ(r.code, 1);
  std::string cause = "net/http: invalid header field value for \"Authorization\"";
  EXPECT_THAT(r.err, HasSubstr(cause));
  EXPECT_THAT(r.err, Not(HasSubstr("X-Injected")));
  EXPECT_EQ(server_->RequestCount("", "*").value_or(-1), 0);
  std::string kubectl = KubectlErrors(*kubeconfig);
  if (!kubectl.empty()) {
    EXPECT_THAT(kubectl, HasSubstr(": " + cause));
  }

  // A blank token file names the file instead of sending an empty bearer token.
  WriteText(token_file, "\n");
  Outcome blank = home_->Exec({"repository", "list"});
  EXPECT_EQ(blank.code, 1);
  EXPECT_THAT(blank.err, HasSubstr("read empty token from file \"" + token_file + "\""));
}

// A file that never ends (a device given by mistake or on purpose) fails with its name and the
// limit instead of filling the memory, and nothing reaches the cluster.
TEST_F(HardeningTest, EndlessInputFilesFailWithTheLimit) {
  const std::string limit = "read /dev/zero: file is larger than the limit of 33554432 bytes";
  ASSERT_FALSE(server_->ResetStats());
  Outcome repository = home_->Exec({"repository", "register", "-f", "/dev/zero", "--yes"});
  EXPECT_EQ(repository.code, 1);
  EXPECT_THAT(repository.err, HasSubstr("unable to read input file: /dev/zero : " + limit));

  home_->UseKubeconfig("/dev/zero", "");
  Outcome kubeconfig = home_->Exec({"repository", "list"});
  EXPECT_EQ(kubeconfig.code, 1);
  EXPECT_THAT(kubeconfig.err, HasSubstr("error loading config file \"/dev/zero\": " + limit));

  // The limit in the error shows that reading stopped there.
  EXPECT_EQ(repository.out, "");
  EXPECT_EQ(kubeconfig.out, "");
  EXPECT_EQ(server_->RequestCount("", "*").value_or(-1), 0);
}

// Text from the server that would steer the terminal (set its title, clear the screen, start a
// forged line with a carriage return, reverse a line with a bidi override, a CSI in its C1 form)
// reaches it as visible escapes: in a table, a key-value list and the Error line. JSON output
// keeps it in its own escapes.
TEST_F(HardeningTest, ControlCharactersFromTheServerAreShownAsEscapes) {
  const std::string json_text = R"(\u001b]0;TITLE\u0007\u001b[2J\r\nfake line \u202eevil \u009b2J)";
  const std::string first_line = R"(\x1b]0;TITLE\x07\x1b[2J\x0d)";
  const std::string second_line = R"(fake line \u202eevil \u009b2J)";
  auto raw_controls = [](const std::string& text) {
    for (const char* control : {"\x1b", "\r", "\x07", "\u202E", "\u009B"})
      if (text.find(control) != std::string::npos) return true;
    return false;
  };
  const std::string addon = R"({"apiVersion":"@ADDON_GROUP@/v1alpha1","kind":"Addon",
      "metadata":{"name":"evil","namespace":"halvex-system-ruvo-public"},
      "spec":{"displayName":"evil","description":")" +
                            json_text + R"("}})";
  ASSERT_FALSE(server_->Seed(Render(addon)));

  Outcome table = home_->Exec({"available", "list"});
  ASSERT_EQ(table.code, 0) << table.err;
  EXPECT_FALSE(raw_controls(table.out)) << table.out;
  // The description's second line is drawn inside its column, under its first.
  const size_t column = table.out.find("DESCRIPTION");
  const size_t first = table.out.find(first_line);
  ASSERT_NE(first, std::string::npos) << table.out;
  const size_t line_start = table.out.find('\n', first) + 1;
  EXPECT_EQ(table.out.substr(line_start, column + second_line.size()), std::string(column, ' ') + second_line)
      << table.out;

  Outcome list = home_->Exec({"available", "list", "-o", "listtable"});
  ASSERT_EQ(list.code, 0) << list.err;
  EXPECT_FALSE(raw_controls(list.out)) << list.out;
  EXPECT_THAT(list.out, HasSubstr(", " + first_line + R"(\x0a)" + second_line + ", "));
  EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 3) << list.out;  // one line per key

  Outcome json = home_->Exec({"available", "list", "-o", "json"});
  ASSERT_EQ(json.code, 0) << json.err;
  EXPECT_THAT(json.out, HasSubstr(R"("description": "\u001b]0;TITLE\u0007\u001b[2J\r\nfake line )"));
  EXPECT_EQ(ParseOrNull(json.out)[2]["description"], "\x1b]0;TITLE\x07\x1b[2J\r\nfake line \u202Eevil \u009B2J");

  const std::string fault = R"({"verb":"list","path":"/apis/*/addons","action":"status","code":500,
      "reason":"InternalError","count":-1,"message":")" +
                            json_text + R"("})";
  ASSERT_FALSE(server_->InjectFault(fault));
  Outcome failed = home_->Exec({"available", "list"});
  EXPECT_EQ(failed.code, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_FALSE(raw_controls(failed.err)) << failed.err;
  EXPECT_THAT(failed.err, AllOf(StartsWith("Error: unable to get the list of addon objects"),
                                EndsWith(": " + first_line + "\n" + second_line + "\n")));
}

}  // namespace
}  // namespace addon::e2e
