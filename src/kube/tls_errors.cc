/*
 * Turns an OpenSSL verification code and the certificate fields libcurl collected into the x509
 * message Go would print. X509ErrorText picks the wording by code: 0 goes to HostnameText, which
 * lists the names the certificate does cover, and the two validity codes pair the current time
 * from RFC3339Local with a certificate date from CertTimeRFC3339. Nothing here verifies a
 * certificate or keeps state; Transport::FailureCause calls in after the connection has already
 * failed.
 */
#include "kube/tls_errors.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/strings.h"

namespace addon::kube {

namespace {

// A missing field reads as an empty string, so callers cannot tell it from one that is present but
// empty.
std::string FieldOf(const CertFields& fields, const std::string& name) {
  auto it = fields.find(name);
  return it == fields.end() ? std::string() : it->second;
}

// An IP address as Go's net.IP prints it (OpenSSL writes IPv6 addresses in full).
std::string CanonicalIP(const std::string& text) {
  in6_addr a6{};
  in_addr a4{};
  char out[INET6_ADDRSTRLEN] = {};
  if (inet_pton(AF_INET, text.c_str(), &a4) == 1) return text;
  // Parsing and printing again shortens the address: 0:0:0:0:0:0:0:1 becomes ::1. Text that is no
  // address at all is returned unchanged.
  if (inet_pton(AF_INET6, text.c_str(), &a6) == 1 && inet_ntop(AF_INET6, &a6, out, sizeof out) != nullptr) return out;
  return text;
}

bool IsIP(const std::string& host) {
  in6_addr a6{};
  in_addr a4{};
  return inet_pton(AF_INET, host.c_str(), &a4) == 1 || inet_pton(AF_INET6, host.c_str(), &a6) == 1;
}

// The certificate's DNS names and IP addresses from its subject alternative name field
// ("DNS:localhost, IP Address:127.0.0.1").
void AltNames(const std::string& san, std::vector<std::string>& dns, std::vector<std::string>& ips) {
  // Entries of other kinds, such as email or URI, match neither prefix and are dropped, so a
  // non-empty field can still leave both lists empty.
  for (const std::string& raw : base::Split(san, ",")) {
    std::string item(base::TrimSpace(raw));
    if (base::HasPrefix(item, "DNS:")) dns.push_back(item.substr(4));
    if (base::HasPrefix(item, "IP Address:")) ips.push_back(CanonicalIP(item.substr(11)));
  }
}

// Expects that the name match has already failed: it chooses the words and does not compare host
// with the alternative names.
std::string HostnameText(const CertFields& leaf, const std::string& host) {
  std::vector<std::string> dns, ips;
  std::string san = FieldOf(leaf, "X509v3 Subject Alternative Name");
  AltNames(san, dns, ips);
  if (san.empty()) {
    // Go no longer accepts the subject's common name as a host name.
    std::string subject = FieldOf(leaf, "Subject");
    // Both spellings of the attribute are accepted. In "O=x, CN = Web, C=y" the value runs from
    // the equals sign to the next comma and is trimmed to "Web".
    size_t cn = subject.find("CN=");
    if (cn == std::string::npos) cn = subject.find("CN = ");
    if (cn != std::string::npos) {
      std::string name = subject.substr(subject.find('=', cn) + 1);
      name = std::string(base::TrimSpace(name.substr(0, name.find(','))));
      if (base::ToLower(name) == base::ToLower(host))
        return "x509: certificate relies on legacy Common Name field, use SANs instead";
    }
  }
  std::string valid;
  if (IsIP(host)) {
    if (ips.empty()) return "x509: cannot validate certificate for " + host + " because it doesn't contain any IP SANs";
    valid = base::Join(ips, ", ");
  } else {
    valid = base::Join(dns, ", ");
  }
  // A DNS host ends here when the certificate has no DNS entries, even if it lists IP addresses.
  if (valid.empty()) return "x509: certificate is not valid for any names, but wanted to match " + host;
  return "x509: certificate is valid for " + valid + ", not " + host;
}

}  // namespace

std::string RFC3339Local(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
  long offset = local.tm_gmtoff;
  if (offset == 0) return std::string(buf) + "Z";
  char zone[32];
  // The sign is printed separately, so the divisions work on the magnitude: -12600 seconds gives
  // 12600 / 3600 = 3 and 210 % 60 = 30, hence "-03:30".
  long a = offset < 0 ? -offset : offset;
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', a / 3600, (a / 60) % 60);
  return std::string(buf) + zone;
}

std::string CertTimeRFC3339(const std::string& openssl_time) {
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char month[4] = {};
  int day = 0, hour = 0, minute = 0, second = 0, year = 0;
  // The %d conversions skip the padding before a one-digit day. The trailing zone word is not
  // read; the result is labelled Z on the premise that the input is in GMT.
  if (std::sscanf(openssl_time.c_str(), "%3s %d %d:%d:%d %d", month, &day, &hour, &minute, &second, &year) != 6)
    return openssl_time;
  int m = -1;
  for (int i = 0; i < 12; ++i)
    if (std::strcmp(month, kMonths[i]) == 0) m = i + 1;
  if (m < 0) return openssl_time;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", year, m, day, hour, minute, second);
  return buf;
}

std::string X509ErrorText(long verify_result, const CertFields& leaf, const std::string& host, std::time_t now,
                          const std::string& openssl_text) {
  switch (verify_result) {
    case 0: return HostnameText(leaf, host);
    case kX509UnableToGetIssuerCert:
    case kX509CertSignatureFailure:
    case kX509DepthZeroSelfSigned:
    case kX509SelfSignedInChain:
    case kX509UnableToGetIssuerLocally:
    case kX509UnableToVerifyLeaf:
    case kX509InvalidCA: return "x509: certificate signed by unknown authority";
    case kX509CertHasExpired:
      return "x509: certificate has expired or is not yet valid: current time " + RFC3339Local(now) + " is after " +
             CertTimeRFC3339(FieldOf(leaf, "Expire date"));
    case kX509CertNotYetValid:
      return "x509: certificate has expired or is not yet valid: current time " + RFC3339Local(now) + " is before " +
             CertTimeRFC3339(FieldOf(leaf, "Start date"));
    case kX509InvalidPurpose: return "x509: certificate specifies an incompatible key usage";
    default: {
      std::string text = openssl_text;
      // The empty check guards text[0], and the cast is needed because tolower is undefined for
      // negative char values.
      if (!text.empty()) text[0] = char(std::tolower(static_cast<unsigned char>(text[0])));
      return "x509: " + text;
    }
  }
}

}  // namespace addon::kube
