/*
 * Checks PEM text before it is handed to the TLS library, so that bad material fails early with
 * Go's wording. PemBlocks cuts the input into blocks, the two public checks pick the blocks they
 * need by type, and ReadPem has libcrypto parse them. LoadCrypto resolves libcrypto at run time
 * and shares one function table across the process. When that table is unavailable, the checks
 * stop at the block structure and report success.
 */
#include "kube/tls_material.h"

#include <dlfcn.h>

#include <mutex>
#include <optional>
#include <vector>

#include "base/format.h"
#include "base/strings.h"

namespace addon::kube {

namespace {

// CheckKeyPair keeps pointers to these inside its vectors, so a vector must not grow or go away
// while such a pointer is in use.
struct PemBlock {
  std::string type;
  std::string text;  // the whole block, BEGIN and END lines included
};

// The PEM blocks of data in order, as Go's pem.Decode finds them one after the other; a block
// without its END line ends the scan.
std::vector<PemBlock> PemBlocks(const std::string& data) {
  std::vector<PemBlock> blocks;
  size_t pos = 0;
  for (;;) {
    size_t begin = data.find("-----BEGIN ", pos);
    if (begin == std::string::npos) break;
    // 11 is the length of "-----BEGIN ". For a block at offset 0 with type CERTIFICATE, the type
    // spans 11 to 22, and the search for the END line starts at 27, past the closing dashes.
    size_t type_start = begin + 11;
    size_t type_end = data.find("-----", type_start);
    if (type_end == std::string::npos) break;
    std::string type = data.substr(type_start, type_end - type_start);
    std::string end_line = "-----END " + type + "-----";
    size_t end = data.find(end_line, type_end + 5);
    // A line break inside the type means the closing dashes belong to some later line, so the
    // BEGIN line is malformed and the scan stops with the blocks found so far.
    if (end == std::string::npos || type.find('\n') != std::string::npos) break;
    blocks.push_back({type, data.substr(begin, end + end_line.size() - begin) + "\n"});
    pos = end + end_line.size();
  }
  return blocks;
}

// The few libcrypto functions the checks use, loaded on first use like libcurl (which brings
// libcrypto along anyway).
struct Crypto {
  // These signatures are written by hand with void* for OpenSSL's own types, so the compiler
  // cannot check them against the library; each must keep the argument order and integer types of
  // the function it is loaded from.
  void* (*bio_new_mem_buf)(const void*, int);
  int (*bio_free)(void*);
  void* (*pem_read_bio_x509)(void*, void**, void*, void*);
  void (*x509_free)(void*);
  void* (*pem_read_bio_private_key)(void*, void**, void*, void*);
  void (*evp_pkey_free)(void*);
  void* (*x509_get0_pubkey)(const void*);
  int (*evp_pkey_eq)(const void*, const void*);
  void (*err_clear_error)();
};

// The outcome of the first call is final: a failed load is not retried, and later calls return
// nullptr again. The library is never closed, because the returned table points into it for the
// life of the process.
const Crypto* LoadCrypto() {
  static std::once_flag once;
  static std::optional<Crypto> crypto;
  std::call_once(once, [] {
    void* lib = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return;
    Crypto c{};
    bool ok = true;
    auto sym = [&](auto& fn, const char* name) {
      void* p = dlsym(lib, name);
      if (p == nullptr) ok = false;
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(p);
    };
    sym(c.bio_new_mem_buf, "BIO_new_mem_buf");
    sym(c.bio_free, "BIO_free");
    sym(c.pem_read_bio_x509, "PEM_read_bio_X509");
    sym(c.x509_free, "X509_free");
    sym(c.pem_read_bio_private_key, "PEM_read_bio_PrivateKey");
    sym(c.evp_pkey_free, "EVP_PKEY_free");
    sym(c.x509_get0_pubkey, "X509_get0_pubkey");
    sym(c.evp_pkey_eq, "EVP_PKEY_eq");
    sym(c.err_clear_error, "ERR_clear_error");
    // All or nothing: one missing symbol leaves the table unset, so callers need only test the
    // table and not each pointer.
    if (ok) crypto = c;
  });
  return crypto ? &*crypto : nullptr;
}

// Parses one PEM block with reader (PEM_read_bio_X509 or PEM_read_bio_PrivateKey); nullptr when
// it does not parse.
void* ReadPem(const Crypto& c, void* (*reader)(void*, void**, void*, void*), const std::string& text) {
  // The BIO reads text in place without copying it, so text must stay alive until bio_free. The
  // parsed object is independent of both and belongs to the caller, who frees it with x509_free or
  // evp_pkey_free according to the reader used.
  void* bio = c.bio_new_mem_buf(text.data(), int(text.size()));
  if (bio == nullptr) return nullptr;
  // An empty passphrase callback argument: an encrypted key fails instead of prompting.
  static char kNoPassphrase[] = "";
  void* out = reader(bio, nullptr, nullptr, kNoPassphrase);
  c.bio_free(bio);
  // A failed parse leaves entries in the thread's OpenSSL error queue, where a later TLS call on
  // the same thread could mistake them for its own.
  c.err_clear_error();
  return out;
}

// "RSA PRIVATE KEY" and "EC PRIVATE KEY" match by suffix; the plain type has no leading space and
// needs its own comparison.
bool IsKeyType(const std::string& type) { return type == "PRIVATE KEY" || base::HasSuffix(type, " PRIVATE KEY"); }

}  // namespace

base::Error CheckRootCertificates(const std::string& pem) {
  const Crypto* c = LoadCrypto();
  std::vector<PemBlock> blocks = PemBlocks(pem);
  for (const PemBlock& b : blocks) {
    if (b.type != "CERTIFICATE") continue;
    if (c == nullptr) return base::Ok();
    void* cert = ReadPem(*c, c->pem_read_bio_x509, b.text);
    // One certificate that parses is enough; broken blocks before it are passed over and those
    // after it are not looked at.
    if (cert != nullptr) {
      c->x509_free(cert);
      return base::Ok();
    }
  }
  // Why nothing could be used, in the order client-go looks.
  std::string why = "no valid certificate authority data seen";
  if (blocks.empty()) {
    why = "unable to parse bytes as PEM block";
  } else {
    for (const PemBlock& b : blocks) {
      // Any CERTIFICATE block still seen here has failed to parse, since a good one would have
      // returned above. With blocks of other types only, the initial text stands.
      if (b.type == "CERTIFICATE") {
        why = "failed to parse certificate: x509: malformed certificate";
        break;
      }
    }
  }
  return base::Error("unable to load root certificates: " + why);
}

base::Error CheckKeyPair(const std::string& cert_pem, const std::string& key_pem) {
  std::vector<std::string> skipped;
  const PemBlock* cert_block = nullptr;
  std::vector<PemBlock> cert_blocks = PemBlocks(cert_pem);
  for (const PemBlock& b : cert_blocks) {
    if (b.type == "CERTIFICATE") {
      // The first certificate is the one the key must belong to; later ones, such as
      // intermediates, are not parsed here.
      if (cert_block == nullptr) cert_block = &b;
    } else {
      skipped.push_back(b.type);
    }
  }
  if (cert_block == nullptr) {
    if (skipped.empty()) return base::Error("tls: failed to find any PEM data in certificate input");
    // The hint about switched inputs is given only when a private key was the sole block found;
    // any other mix gets the list of types.
    if (skipped.size() == 1 && base::HasSuffix(skipped[0], "PRIVATE KEY"))
      return base::Error(
          "tls: failed to find certificate PEM data in certificate input, but did find a private key; PEM inputs "
          "may have been switched");
    return base::Errorf(
        "tls: failed to find \"CERTIFICATE\" PEM block in certificate input after skipping PEM blocks of the "
        "following types: %s",
        base::GoStringList(skipped));
  }
  skipped.clear();
  const PemBlock* key_block = nullptr;
  std::vector<PemBlock> key_blocks = PemBlocks(key_pem);
  for (const PemBlock& b : key_blocks) {
    if (IsKeyType(b.type)) {
      key_block = &b;
      break;
    }
    skipped.push_back(b.type);
  }
  if (key_block == nullptr) {
    if (skipped.empty()) return base::Error("tls: failed to find any PEM data in key input");
    if (skipped.size() == 1 && skipped[0] == "CERTIFICATE")
      return base::Error("tls: found a certificate rather than a key in the PEM for the private key");
    return base::Errorf(
        "tls: failed to find PEM block with type ending in \"PRIVATE KEY\" in key input after skipping PEM blocks "
        "of the following types: %s",
        base::GoStringList(skipped));
  }
  const Crypto* c = LoadCrypto();
  if (c == nullptr) return base::Ok();
  void* cert = ReadPem(*c, c->pem_read_bio_x509, cert_block->text);
  if (cert == nullptr) return base::Error("x509: malformed certificate");
  void* key = ReadPem(*c, c->pem_read_bio_private_key, key_block->text);
  if (key == nullptr) {
    c->x509_free(cert);
    return base::Error("tls: failed to parse private key");
  }
  // The public key is borrowed from cert: it is not freed separately, and cert must outlive the
  // comparison. EVP_PKEY_eq returns 1 only for equal keys and can be negative for differing key
  // types, so anything but 1 counts as a mismatch.
  const void* public_key = c->x509_get0_pubkey(cert);
  bool match = public_key != nullptr && c->evp_pkey_eq(public_key, key) == 1;
  c->err_clear_error();
  c->evp_pkey_free(key);
  c->x509_free(cert);
  if (!match) return base::Error("tls: private key does not match public key");
  return base::Ok();
}

}  // namespace addon::kube
