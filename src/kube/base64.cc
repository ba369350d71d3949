/*
 * Converts between bytes and padded base64 text by regrouping bits: three bytes of 8 bits are four
 * characters of 6 bits. Encoding cannot fail; decoding checks characters and padding as it goes
 * and reports the offset of the problem.
 */
#include "kube/base64.h"

#include "base/format.h"

namespace addon::kube {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int DecodeChar(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

std::string Base64Encode(std::string_view data) {
  std::string out;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    // The uint8_t casts matter where char is signed: a byte from 0x80 up would otherwise
    // sign-extend and spoil its neighbours' bits.
    uint32_t v = (uint8_t(data[i]) << 16) | (uint8_t(data[i + 1]) << 8) | uint8_t(data[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  size_t rest = data.size() - i;
  if (rest == 1) {
    uint32_t v = uint8_t(data[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    uint32_t v = (uint8_t(data[i]) << 16) | (uint8_t(data[i + 1]) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

base::Result<std::string> Base64Decode(std::string_view text) {
  auto corrupt = [](size_t at) {
    return base::Fail(base::Errorf("illegal base64 data at input byte %d", at));
  };
  std::string out;
  uint32_t acc = 0;
  int have = 0;      // sextets in acc
  int padding = 0;   // '=' seen
  size_t last_quantum_start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') continue;
    // Remembers where the current group began, for the error on truncated input: "QUJDQQ=" is
    // reported at byte 4.
    if (have == 0 && padding == 0) last_quantum_start = i;
    if (c == '=') {
      // Padding is only legal as the last one or two characters of a quantum of 4.
      if (have < 2) return corrupt(i);
      ++padding;
      if (have + padding > 4) return corrupt(i);
      continue;
    }
    // Nothing but line breaks and further padding may follow a '='.
    if (padding > 0) return corrupt(i);
    int v = DecodeChar(c);
    if (v < 0) return corrupt(i);
    acc = (acc << 6) | uint32_t(v);
    if (++have == 4) {
      out += char((acc >> 16) & 0xff);
      out += char((acc >> 8) & 0xff);
      out += char(acc & 0xff);
      acc = 0;
      have = 0;
    }
  }
  if (have == 0 && padding == 0) return out;
  if (have + padding != 4) return corrupt(last_quantum_start);
  // Two sextets hold 12 bits, of which the low 4 are filler: "QQ==" gives 16 and 16, so acc is
  // 1040 and 1040 >> 4 is 65, 'A'. Three hold 18 bits, with 2 of filler.
  if (have == 2) {
    out += char((acc >> 4) & 0xff);
  } else if (have == 3) {
    out += char((acc >> 10) & 0xff);
    out += char((acc >> 2) & 0xff);
  }
  return out;
}

}  // namespace addon::kube
