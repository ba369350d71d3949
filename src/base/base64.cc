/*
 * Turns bytes into padded base64 and back, with both directions sharing one symbol table per
 * alphabet. Encoding packs up to three bytes into a 24-bit number and cuts it into four 6-bit
 * symbols. Decoding rebuilds that number group by group and returns at the first fault, so a
 * failure carries no partial output.
 */
#include "base/base64.h"

#include <cstdint>

#include "base/format.h"

namespace addon::base {

namespace {

constexpr char kStandardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kURLAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

const char* Symbols(Base64Alphabet alphabet) {
  return alphabet == Base64Alphabet::kURL ? kURLAlphabet : kStandardAlphabet;
}

// The alphabets differ only at 62 and 63, so the other values come from plain ranges. The -1 also
// covers '=' and line breaks, which the decoder tells apart afterwards.
int SymbolValue(char c, Base64Alphabet alphabet) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  const char* symbols = Symbols(alphabet);
  if (c == symbols[62]) return 62;
  if (c == symbols[63]) return 63;
  return -1;
}

bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

Error Corrupt(size_t offset) { return Errorf("illegal base64 data at input byte %d", offset); }

}  // namespace

std::string Base64Encode(std::string_view data, Base64Alphabet alphabet) {
  const char* symbols = Symbols(alphabet);
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  for (size_t i = 0; i < data.size(); i += 3) {
    size_t left = data.size() - i;
    // The cast to uint8_t stops a negative char from sign-extending over the higher bits. A lone
    // "A" gives 0x410000, whose first two symbols are both 16, hence "QQ==".
    uint32_t n = uint32_t{static_cast<uint8_t>(data[i])} << 16;
    if (left > 1) n |= uint32_t{static_cast<uint8_t>(data[i + 1])} << 8;
    if (left > 2) n |= uint32_t{static_cast<uint8_t>(data[i + 2])};
    out += symbols[(n >> 18) & 63];
    out += symbols[(n >> 12) & 63];
    out += left > 1 ? symbols[(n >> 6) & 63] : '=';
    out += left > 2 ? symbols[n & 63] : '=';
  }
  return out;
}

// Reads groups of four symbols the way Go's decodeQuantum does, so that every failure names
// the same input byte as Go's CorruptInputError.
Result<std::string> Base64Decode(std::string_view text, Base64Alphabet alphabet) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  size_t si = 0;
  while (true) {
    uint32_t group[4] = {0, 0, 0, 0};
    size_t symbols = 4;  // symbols of this group that carry data
    bool last = false;
    for (size_t j = 0; j < 4; ++j) {
      if (si == text.size()) {
        // Ending between groups is success, so empty input gives an empty string. "QUJDRA" ends
        // with si 6 and j 2 instead, and reports offset 4.
        if (j == 0) return out;
        // A short group: padding was due.
        return Fail(Corrupt(si - j));
      }
      char c = text[si++];
      int value = SymbolValue(c, alphabet);
      if (value >= 0) {
        group[j] = static_cast<uint32_t>(value);
        continue;
      }
      if (IsLineBreak(c)) {
        // Cancels the loop's ++j, so a line break fills no slot. At j == 0 the unsigned wrap is
        // well defined and comes back to 0.
        --j;
        continue;
      }
      if (c != '=') return Fail(Corrupt(si - 1));
      // Padding: legal only as the last one or two symbols of a group.
      if (j < 2) return Fail(Corrupt(si - 1));
      if (j == 2) {
        while (si < text.size() && IsLineBreak(text[si])) ++si;
        if (si == text.size()) return Fail(Corrupt(text.size()));
        if (text[si] != '=') return Fail(Corrupt(si - 1));
        ++si;
      }
      while (si < text.size() && IsLineBreak(text[si])) ++si;
      if (si < text.size()) return Fail(Corrupt(si));  // something after the padding
      // Here j is 2 or 3: "QQ==" leaves 2, which yields one byte below.
      symbols = j;
      last = true;
      break;
    }
    uint32_t n = group[0] << 18 | group[1] << 12 | group[2] << 6 | group[3];
    out += static_cast<char>(n >> 16);
    if (symbols > 2) out += static_cast<char>((n >> 8) & 0xff);
    if (symbols > 3) out += static_cast<char>(n & 0xff);
    if (last) return out;
  }
}

}  // namespace addon::base
