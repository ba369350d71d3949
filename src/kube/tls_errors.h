// Go's words for a server certificate that failed verification, from what OpenSSL (through
// libcurl) reports: the verification result code and the text fields of the server's
// certificate.
#pragma once

#include <ctime>
#include <map>
#include <string>

namespace addon::kube {

// The text fields of a certificate as libcurl lists them ("Start date", "Expire date",
// "X509v3 Subject Alternative Name", "Subject", ...).
using CertFields = std::map<std::string, std::string>;

// OpenSSL's verification results that have a Go counterpart (X509_V_ERR_*).
inline constexpr long kX509UnableToGetIssuerCert = 2;
inline constexpr long kX509CertSignatureFailure = 7;
inline constexpr long kX509CertNotYetValid = 9;
inline constexpr long kX509CertHasExpired = 10;
inline constexpr long kX509DepthZeroSelfSigned = 18;
inline constexpr long kX509SelfSignedInChain = 19;
inline constexpr long kX509UnableToGetIssuerLocally = 20;
inline constexpr long kX509UnableToVerifyLeaf = 21;
inline constexpr long kX509InvalidCA = 24;
inline constexpr long kX509InvalidPurpose = 26;

// The x509 text of a failed verification with result code verify_result (0 with a verified
// chain means the name did not match), for a connection to host at time now:
// "x509: certificate signed by unknown authority",
// "x509: certificate has expired or is not yet valid: current time <now> is after <notAfter>",
// "x509: certificate is valid for <names>, not <host>", ... openssl_text is OpenSSL's own
// description, used (lower-cased) for results Go has no words for.
std::string X509ErrorText(long verify_result, const CertFields& leaf, const std::string& host, std::time_t now,
                          const std::string& openssl_text);

// A time as Go's time.RFC3339 prints it in the local time zone ("2026-05-01T10:00:00Z",
// "2026-05-01T12:00:00+02:00").
std::string RFC3339Local(std::time_t t);
// OpenSSL's printed certificate time ("Jan  1 00:00:00 2026 GMT") as RFC 3339 in UTC, or the
// text unchanged when it does not parse.
std::string CertTimeRFC3339(const std::string& openssl_time);

}  // namespace addon::kube
