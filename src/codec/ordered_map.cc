/*
 * Turns a key's text into the 64-bit hash that KeyIndex cuts down to a 32-bit tag. The first
 * HashKey call draws a secret, and later calls reuse it while SipHash13 mixes it with the key's
 * bytes. Hashes agree within one process but can differ in the next, so none may be stored outside
 * it.
 */
#include "codec/ordered_map.h"

#include <sys/random.h>

#include <chrono>
#include <cstring>

namespace addon::codec::ordered_map_internal {

namespace {

struct HashSecret {
  uint64_t k0 = 0, k1 = 0;
};

// Drawn once per process from the kernel; should that fail, from the clock and an address,
// which an attacker who only supplies documents cannot know either.
HashSecret DrawSecret() {
  HashSecret secret;
  // GRND_NONBLOCK makes the call fail rather than wait while the kernel's random source is not
  // ready.
  if (getrandom(&secret, sizeof secret, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof secret)) return secret;
  secret.k0 = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  secret.k1 = reinterpret_cast<uintptr_t>(&secret) ^ 0x9E3779B97F4A7C15ULL;
  return secret;
}

constexpr uint64_t Rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  uint64_t v0, v1, v2, v3;

  void Round() {
    v0 += v1;
    v1 = Rotl(v1, 13);
    v1 ^= v0;
    v0 = Rotl(v0, 32);
    v2 += v3;
    v3 = Rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = Rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = Rotl(v1, 17);
    v1 ^= v2;
    v2 = Rotl(v2, 32);
  }
  void Absorb(uint64_t m) {
    v3 ^= m;
    Round();
    v0 ^= m;
  }
};

// SipHash-1-3: one compression round per 8 bytes, three to finish.
uint64_t SipHash13(const HashSecret& secret, std::string_view data) {
  SipState s{0x736f6d6570736575ULL ^ secret.k0, 0x646f72616e646f6dULL ^ secret.k1, 0x6c7967656e657261ULL ^ secret.k0,
             0x7465646279746573ULL ^ secret.k1};
  const size_t whole = data.size() - data.size() % 8;
  for (size_t i = 0; i < whole; i += 8) {
    uint64_t m;
    std::memcpy(&m, data.data() + i, 8);
    s.Absorb(m);
  }
  // The top byte holds the length modulo 256, the lower ones the 0 to 7 left-over bytes, so "a"
  // and "a" plus a zero byte give different words.
  uint64_t last = static_cast<uint64_t>(data.size()) << 56;
  for (size_t i = whole; i < data.size(); ++i) {
    last |= static_cast<uint64_t>(static_cast<unsigned char>(data[i])) << (8 * (i - whole));
  }
  s.Absorb(last);
  s.v2 ^= 0xff;
  s.Round();
  s.Round();
  s.Round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace

uint64_t HashKey(std::string_view key) noexcept {
  // Must stay fixed: tags already held in an index are compared with new ones.
  static const HashSecret secret = DrawSecret();
  return SipHash13(secret, key);
}

}  // namespace addon::codec::ordered_map_internal
