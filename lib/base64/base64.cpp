/*
 * Converts between bytes and base64 with one encoder and one decoder, both driven by a table that
 * holds the digits, the padding rule and the reverse lookup. The two tables are built at compile
 * time, and the public functions only choose a table and a strictness. Decoding gives nullopt at
 * the first broken rule, so a caller gets no partial output.
 */
#include "base64/base64.h"

#include <array>
#include <cstdint>

namespace base64 {
namespace {

struct Alphabet {
  std::string_view digits;
  bool padded;
  std::array<int, 256> reverse;
};

constexpr int kInvalid = -1;

constexpr Alphabet MakeAlphabet(std::string_view digits, bool padded) {
  Alphabet alphabet{digits, padded, {}};
  // Zero is the value of the digit 'A', so unused entries need a mark of their own.
  for (auto& entry : alphabet.reverse) entry = kInvalid;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A plain char may be signed; without the cast, bytes from 0x80 up could become negative
    // indexes.
    alphabet.reverse[static_cast<unsigned char>(digits[i])] = static_cast<int>(i);
  }
  return alphabet;
}

constexpr Alphabet kStandard = MakeAlphabet(
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", /*padded=*/true);
constexpr Alphabet kUrl = MakeAlphabet(
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", /*padded=*/false);

std::string EncodeWith(const Alphabet& alphabet, std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t take = bytes.size() - i < 3 ? bytes.size() - i : 3;
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 3; ++j) {
      // Bytes missing from the last group count as zero, which gives the zero fill that canonical
      // decoding demands.
      group = group << 8 | (j < take ? static_cast<unsigned char>(bytes[i + j]) : 0u);
    }
    // One more digit than bytes: "f" is 0x66, the group 0x660000, and its top two digits are 25
    // and 32, "Zg", followed by two "=".
    for (std::size_t j = 0; j <= take; ++j) out += alphabet.digits[group >> (18 - 6 * j) & 63];
    if (alphabet.padded) out.append(3 - take, '=');
  }
  return out;
}

std::optional<std::string> DecodeWith(const Alphabet& alphabet, std::string_view text,
                                      Strictness strictness) {
  if (alphabet.padded) {
    if (text.size() % 4 != 0) return std::nullopt;
    // At most two are stripped; a third "=" stays in the text and fails the digit lookup.
    std::size_t pad = 0;
    while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
    text.remove_suffix(pad);
  } else if (text.size() % 4 == 1) {
    return std::nullopt;
  }
  std::string out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t bits = 0;
  int pending = 0;
  for (char c : text) {
    const int value = alphabet.reverse[static_cast<unsigned char>(c)];
    if (value == kInvalid) return std::nullopt;
    // Bits already written out are pushed off the top of the unsigned value, so it needs no
    // clearing.
    bits = bits << 6 | static_cast<std::uint32_t>(value);
    pending += 6;
    if (pending >= 8) {
      pending -= 8;
      out += static_cast<char>(bits >> pending & 0xFF);
    }
  }
  // One digit alone cannot carry a byte; leftover bits must be the zero fill of the encoder.
  if (pending == 6) return std::nullopt;
  // In "Zh==" the last digit is 33, binary 100001, and its 4 unused bits are 0001, so it is
  // refused; "Zg==" ends in 100000 and passes.
  if (strictness == Strictness::kCanonical && (bits & ((1u << pending) - 1)) != 0) {
    return std::nullopt;
  }
  return out;
}

}  // namespace

std::string Encode(std::string_view bytes) { return EncodeWith(kStandard, bytes); }
std::optional<std::string> Decode(std::string_view text, Strictness strictness) {
  return DecodeWith(kStandard, text, strictness);
}
std::string UrlEncode(std::string_view bytes) { return EncodeWith(kUrl, bytes); }
std::optional<std::string> UrlDecode(std::string_view text) {
  return DecodeWith(kUrl, text, Strictness::kCanonical);
}

}  // namespace base64
