// Reading back a diagnostic text in the tests, independently of the code
// that builds it: split it into its encoded arguments and decode each from
// Base64 of UTF-16LE with a closing U+0000.
#ifndef PMU_ESTIMATOR_M_TESTS_DIAGNOSTIC_DECODING_H
#define PMU_ESTIMATOR_M_TESTS_DIAGNOSTIC_DECODING_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pmu::test {

// The bytes of a Base64 text (standard alphabet, "=" padding to a multiple
// of four); nullopt for anything else.
inline std::optional<std::vector<uint8_t>> decodeBase64(std::string_view text) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<uint8_t> bytes;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    uint32_t group = 0;
    int padding = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      const bool last = i + 4 == text.size();
      if (c == '=' && last && j >= 2) {
        ++padding;
        group <<= 6;
        continue;
      }
      const std::size_t v = kAlphabet.find(c);
      if (v == std::string_view::npos || padding > 0) return std::nullopt;
      group = (group << 6) | static_cast<uint32_t>(v);
    }
    for (int k = 0; k < 3 - padding; ++k) bytes.push_back(static_cast<uint8_t>(group >> (16 - 8 * k)));
  }
  return bytes;
}

// The text that an argument encodes: UTF-16LE code units up to the single
// closing U+0000, each below 0x80. nullopt when the encoding or the closing
// NUL is wrong.
inline std::optional<std::string> decodeArgument(std::string_view encoded) {
  const std::optional<std::vector<uint8_t>> bytes = decodeBase64(encoded);
  if (!bytes || bytes->size() < 2 || bytes->size() % 2 != 0) return std::nullopt;
  std::string text;
  for (std::size_t i = 0; i + 2 <= bytes->size(); i += 2) {
    const unsigned unit = (*bytes)[i] | ((*bytes)[i + 1] << 8);
    const bool last = i + 2 == bytes->size();
    if (last) return unit == 0 ? std::optional<std::string>(text) : std::nullopt;
    if (unit == 0 || unit >= 0x80) return std::nullopt;
    text.push_back(static_cast<char>(unit));
  }
  return std::nullopt;
}

inline constexpr std::string_view kExpectedHead =
    "<diag_root><diag id=\"Simulink:blocks:UserSFcnBlockDoesNotSupportMultiExecInstances\"><arguments>";
inline constexpr std::string_view kExpectedTail = "</arguments></diag>\n</diag_root>";
inline constexpr std::string_view kExpectedSecondArgument =
    "PABfAF8AaQBpAFMAUwBfAF8APgA8AC8AXwBfAGkAaQBTAFMAXwBfAD4AAAA=";
inline constexpr std::string_view kExpectedThirdArgument =
    "PABfAF8AaQB0AGUAcgBCAGwAawBfAF8APgA8AC8AXwBfAGkAdABlAHIAQgBsAGsAXwBfAD4AAAA=";

// The three encoded arguments of a diagnostic text, when the text has
// exactly the expected frame around them; nullopt otherwise.
inline std::optional<std::vector<std::string>> diagnosticArguments(std::string_view text) {
  if (text.substr(0, kExpectedHead.size()) != kExpectedHead) return std::nullopt;
  std::string_view rest = text.substr(kExpectedHead.size());
  std::vector<std::string> arguments;
  constexpr std::string_view kOpen = "<arg type=\"encoded\">";
  constexpr std::string_view kClose = "</arg>";
  while (rest.substr(0, kOpen.size()) == kOpen) {
    rest.remove_prefix(kOpen.size());
    const std::size_t end = rest.find(kClose);
    if (end == std::string_view::npos) return std::nullopt;
    arguments.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end + kClose.size());
  }
  if (rest != kExpectedTail || arguments.size() != 3) return std::nullopt;
  return arguments;
}

// The first argument's text for a build's model name.
inline std::string expectedCastBlockPath(const std::string& modelName) {
  return modelName + "/" + modelName + "/Double to Int32 (Round) direct C cast no saturation checking/S-Function";
}

}  // namespace pmu::test

#endif  // PMU_ESTIMATOR_M_TESTS_DIAGNOSTIC_DECODING_H
