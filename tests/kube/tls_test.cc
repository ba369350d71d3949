// TLS material checked when the REST configuration is built, and Go's words for certificates
// that fail verification.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "apiserver/fixture.h"
#include "base/files.h"
#include "common/error_matchers.h"
#include "common/test_env.h"
#include "kube/kubeconfig.h"
#include "kube/rest_config.h"
#include "kube/tls_errors.h"
#include "kube/tls_material.h"

namespace addon::kube {
namespace {

using testenv::ErrorIs;
using testenv::IsOk;

using testapiserver::TestApiServer;

// Feeds good and bad PEM material to the key pair and root certificate checks, first directly and
// then through a kubeconfig built in memory, and compares the errors word for word. One test API
// server, started for the suite and held in a static pointer, supplies the certificate, key and CA
// files. The errors from a built configuration also carry the file paths, and they appear before a
// connection is made. The last test needs no server: it turns made-up certificate fields, a fixed
// time and a host name into the text of a verification failure.
class TlsMaterialTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto server = TestApiServer::Start();
    ASSERT_THAT(server, IsOk());
    // The static pointer takes ownership here and TearDownTestSuite deletes it. If the start
    // failed, the assertion above has already returned from this function, server_ stays null and
    // SetUp reports that for the tests.
    server_ = server->release();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { ASSERT_NE(server_, nullptr) << "the test API server did not start"; }
  // A file that cannot be read becomes an empty string, so a caller has to check for that before
  // it trusts a comparison.
  static std::string Read(const std::string& path) { return base::ReadFile(path).value_or(""); }
  // A kubeconfig for the server with the given user and cluster lines.
  base::Result<RestConfig> Build(const std::string& cluster_lines, const std::string& user_lines) {
    // Both arguments are pasted into block YAML as they are: cluster_lines continue the mapping
    // that holds "server", user_lines the one under "user". They therefore need four spaces of
    // indentation and a newline at the end.
    std::string text =
        "current-context: c\ncontexts: [{name: c, context: {cluster: k, user: u}}]\n"
        "clusters:\n- name: k\n  cluster:\n    server: " +
        server_->url() + "\n" + cluster_lines + "users:\n- name: u\n  user:\n" + user_lines;
    auto config = LoadKubeconfig(text);
    if (!config) return base::Fail(config.error());
    return BuildRestConfig(*config, {});
  }

  static TestApiServer* server_;
};

TestApiServer* TlsMaterialTest::server_ = nullptr;

TEST_F(TlsMaterialTest, KeyPairsAndAuthorities) {
  std::string cert = Read(server_->client_cert_file());
  std::string key = Read(server_->client_key_file());
  // The server's own key is a well-formed key that does not belong to the client certificate, so
  // it produces a mismatch and not a parse error.
  std::string other_key = Read(server_->Path("run/server.key"));
  std::string ca = Read(server_->ca_file());
  ASSERT_FALSE(cert.empty());
  ASSERT_FALSE(other_key.empty());
  // The check returns an error value that is false when there is nothing to report, so
  // EXPECT_FALSE means the pair was accepted.
  EXPECT_FALSE(CheckKeyPair(cert, key));
  EXPECT_EQ(CheckKeyPair(cert, other_key).Text(), "tls: private key does not match public key");
  EXPECT_EQ(CheckKeyPair(key, key).Text(),
            "tls: failed to find certificate PEM data in certificate input, but did find a private key; PEM inputs "
            "may have been switched");
  EXPECT_EQ(CheckKeyPair(cert, cert).Text(),
            "tls: found a certificate rather than a key in the PEM for the private key");
  EXPECT_EQ(CheckKeyPair(cert, "").Text(), "tls: failed to find any PEM data in key input");
  EXPECT_FALSE(CheckRootCertificates(ca));
  EXPECT_EQ(CheckRootCertificates("garbage").Text(),
            "unable to load root certificates: unable to parse bytes as PEM block");
  // A private key is valid PEM without a certificate in it, hence another message than for
  // "garbage", which has no PEM block at all.
  EXPECT_EQ(CheckRootCertificates(key).Text(),
            "unable to load root certificates: no valid certificate authority data seen");
}

TEST_F(TlsMaterialTest, FilesAreNamedWhenTheConfigurationIsBuilt) {
  std::string key_file = server_->Path("run/server.key");
  auto mismatch =
      Build("    certificate-authority: " + server_->ca_file() + "\n",
            "    client-certificate: " + server_->client_cert_file() + "\n    client-key: " + key_file + "\n");
  ASSERT_THAT(mismatch, ErrorIs("client-certificate " + server_->client_cert_file() + ", client-key " + key_file +
                                ": tls: private key does not match public key"));
  // The token gives the user a plain credential, so that the authority file is the one thing wrong
  // here.
  auto bad_ca = Build("    certificate-authority: " + key_file + "\n", "    token: t\n");
  ASSERT_THAT(bad_ca, ErrorIs("certificate-authority " + key_file +
                              ": unable to load root certificates: no valid certificate authority data seen"));
  // A token file with nothing but white space would send an empty bearer token.
  std::string blank = server_->Path("blank-token");
  ASSERT_FALSE(base::WriteFile(blank, " \n", 0600));
  auto blank_token = Build("    certificate-authority: " + server_->ca_file() + "\n", "    tokenFile: " + blank + "\n");
  ASSERT_THAT(blank_token, ErrorIs("read empty token from file \"" + blank + "\""));
  auto good = Build("    certificate-authority: " + server_->ca_file() + "\n",
                    "    client-certificate: " + server_->client_cert_file() +
                        "\n    client-key: " + server_->client_key_file() + "\n");
  EXPECT_THAT(good, IsOk());
}

TEST(TlsErrors, GoWordsForVerificationResults) {
  // Dates and names are in OpenSSL's printed form: a one-digit day is padded with a space, and the
  // IPv6 loopback is written out in full although the expected text below says ::1.
  CertFields leaf{{"Start date", "Jan  2 03:04:05 2026 GMT"},
                  {"Expire date", "Dec 31 23:59:59 2026 GMT"},
                  {"X509v3 Subject Alternative Name",
                   "DNS:localhost, DNS:api.example, IP Address:127.0.0.1, "
                   "IP Address:0:0:0:0:0:0:0:1"},
                  {"Subject", "CN=apiserver"}};
  // The time zone goes back to what it was, and the C library reads it again, when the test ends.
  struct ReadTimeZoneAgain {
    ~ReadTimeZoneAgain() { tzset(); }
  } read_again;
  // Declared after read_again because locals are destroyed in reverse order: TZ is restored first,
  // then tzset reads it. The other way round, the C library would keep the zone of the test.
  testenv::ScopedEnv env;
  env.Set("TZ", "UTC");
  tzset();
  std::time_t now = 1800000000;  // 2027-01-15T08:00:00Z
  // A result of 0 means that the chain verified, so the text has to come from the host check. That
  // check lists names of the host's own kind: DNS names for other.example, IP addresses for
  // 10.0.0.1.
  struct Case {
    long result;
    const char* host;
    const char* text;
  } cases[] = {
      {kX509SelfSignedInChain, "localhost", "x509: certificate signed by unknown authority"},
      {kX509UnableToGetIssuerLocally, "localhost", "x509: certificate signed by unknown authority"},
      {kX509DepthZeroSelfSigned, "localhost", "x509: certificate signed by unknown authority"},
      {kX509CertHasExpired, "localhost",
       "x509: certificate has expired or is not yet valid: current time 2027-01-15T08:00:00Z is after "
       "2026-12-31T23:59:59Z"},
      {kX509CertNotYetValid, "localhost",
       "x509: certificate has expired or is not yet valid: current time 2027-01-15T08:00:00Z is before "
       "2026-01-02T03:04:05Z"},
      {0, "other.example", "x509: certificate is valid for localhost, api.example, not other.example"},
      {0, "10.0.0.1", "x509: certificate is valid for 127.0.0.1, ::1, not 10.0.0.1"},
      {kX509InvalidPurpose, "localhost", "x509: certificate specifies an incompatible key usage"},
      {50, "localhost", "x509: application verification failure"},
  };
  for (const Case& c : cases) {
    // The last argument is the library's own wording. It shows up for code 50, which has no Go
    // text of its own, with its first letter in lower case.
    EXPECT_EQ(X509ErrorText(c.result, leaf, c.host, now, "Application verification failure"), c.text) << c.result;
  }
  CertFields no_ip{{"X509v3 Subject Alternative Name", "DNS:localhost"}};
  EXPECT_EQ(X509ErrorText(0, no_ip, "10.0.0.1", now, ""),
            "x509: cannot validate certificate for 10.0.0.1 because it doesn't contain any IP SANs");
  // The common name equals the host, yet it does not count as a match when the alternative names
  // are missing.
  CertFields legacy{{"Subject", "CN = legacy.example"}};
  EXPECT_EQ(X509ErrorText(0, legacy, "legacy.example", now, ""),
            "x509: certificate relies on legacy Common Name field, use SANs instead");
  env.Set("TZ", "Europe/Berlin");
  tzset();
  // Berlin is one hour ahead of UTC in January, so 08:00Z is printed as 09:00 with the offset
  // +01:00.
  EXPECT_EQ(RFC3339Local(now), "2027-01-15T09:00:00+01:00");
}

}  // namespace
}  // namespace addon::kube
