// Checks of the PEM material of a REST configuration, made when the configuration is built so
// that a broken certificate or key is reported with the file it came from, before any
// connection: Go's crypto/tls and client-go words ("tls: private key does not match public
// key", "unable to load root certificates: unable to parse bytes as PEM block", ...).
#pragma once

#include <string>

#include "base/error.h"

namespace addon::kube {

// The certificate authority bundle: at least one certificate that parses.
base::Error CheckRootCertificates(const std::string& pem);

// A client certificate and its key: a certificate block, a private key block, and a key that
// belongs to the certificate.
base::Error CheckKeyPair(const std::string& cert_pem, const std::string& key_pem);

}  // namespace addon::kube
