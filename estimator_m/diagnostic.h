// The diagnostic an estimator block registers with the host at the end of
// its registration (generic request 268): an XML text with three encoded
// arguments, built at compile time from the build's model name.
//
// Each argument is the Base64 (standard alphabet, "=" padding, no line
// breaks) of the UTF-16LE code units of a text followed by one U+0000.
#ifndef PMU_ESTIMATOR_M_DIAGNOSTIC_H
#define PMU_ESTIMATOR_M_DIAGNOSTIC_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace pmu {

// The model name is the S-function name without this ending.
inline constexpr std::string_view kSFunctionSuffix = "_sf";

constexpr bool hasSFunctionSuffix(std::string_view sfunctionName) {
  return sfunctionName.size() > kSFunctionSuffix.size() &&
         sfunctionName.substr(sfunctionName.size() - kSFunctionSuffix.size()) == kSFunctionSuffix;
}

constexpr std::string_view modelNameOf(std::string_view sfunctionName) {
  return hasSFunctionSuffix(sfunctionName) ? sfunctionName.substr(0, sfunctionName.size() - kSFunctionSuffix.size())
                                           : sfunctionName;
}

constexpr bool isAsciiText(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) > 0x7F) return false;
  }
  return true;
}

// The three arguments' texts: the path of the model's rounding cast block
// (model name, "/", model name, then kCastBlockPath), and two fixed ones.
inline constexpr std::string_view kCastBlockPath =
    "/Double to Int32 (Round) direct C cast no saturation checking/S-Function";
inline constexpr std::string_view kIterationSubsystemArgument = "<__iiSS__></__iiSS__>";
inline constexpr std::string_view kIteratorBlockArgument = "<__iterBlk__></__iterBlk__>";

inline constexpr std::string_view kDiagnosticHead =
    "<diag_root><diag id=\"Simulink:blocks:UserSFcnBlockDoesNotSupportMultiExecInstances\"><arguments>";
inline constexpr std::string_view kArgumentHead = "<arg type=\"encoded\">";
inline constexpr std::string_view kArgumentTail = "</arg>";
inline constexpr std::string_view kDiagnosticTail = "</arguments></diag>\n</diag_root>";

// Characters of the encoding of a text of `chars` ASCII characters.
constexpr std::size_t encodedArgumentLength(std::size_t chars) {
  const std::size_t bytes = 2 * (chars + 1);
  return 4 * ((bytes + 2) / 3);
}

namespace detail {

inline constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Base64 output in progress: up to two bytes wait for a full group.
struct Base64Sink {
  char* out;
  uint32_t group;
  int pending;
};

constexpr void base64Put(Base64Sink& s, uint8_t byte) {
  s.group = (s.group << 8) | byte;
  if (++s.pending == 3) {
    for (int shift = 18; shift >= 0; shift -= 6) *s.out++ = kBase64Alphabet[(s.group >> shift) & 0x3F];
    s.group = 0;
    s.pending = 0;
  }
}

constexpr char* base64Finish(Base64Sink& s) {
  if (s.pending > 0) {
    const int pad = 3 - s.pending;
    const uint32_t group = s.group << (8 * pad);
    for (int i = 0; i < 4 - pad; ++i) *s.out++ = kBase64Alphabet[(group >> (18 - 6 * i)) & 0x3F];
    for (int i = 0; i < pad; ++i) *s.out++ = '=';
  }
  return s.out;
}

// Never defined: reached while a diagnostic is built (a model name that is
// not ASCII or not of the declared length), it stops the build.
void badDiagnosticModelName();

constexpr char* appendText(char* out, std::string_view text) {
  for (const char c : text) *out++ = c;
  return out;
}

}  // namespace detail

// Writes the encoding of the concatenated parts, each byte one UTF-16 code
// unit, and returns the end of what it wrote (no NUL is written).
constexpr char* appendEncodedArgument(char* out, std::initializer_list<std::string_view> parts) {
  detail::Base64Sink sink{out, 0, 0};
  for (const std::string_view part : parts) {
    for (const char c : part) {
      detail::base64Put(sink, static_cast<uint8_t>(c));
      detail::base64Put(sink, 0);
    }
  }
  detail::base64Put(sink, 0);  // the closing U+0000
  detail::base64Put(sink, 0);
  return detail::base64Finish(sink);
}

// Characters of the whole diagnostic (without its NUL) for a model name of
// `modelNameLength` characters.
constexpr std::size_t diagnosticLength(std::size_t modelNameLength) {
  const std::size_t argumentFrame = kArgumentHead.size() + kArgumentTail.size();
  return kDiagnosticHead.size() + 3 * argumentFrame +
         encodedArgumentLength(2 * modelNameLength + 1 + kCastBlockPath.size()) +
         encodedArgumentLength(kIterationSubsystemArgument.size()) +
         encodedArgumentLength(kIteratorBlockArgument.size()) + kDiagnosticTail.size();
}

// The NUL-terminated diagnostic for `modelName`, whose length is
// ModelNameLength (an ASCII text):
//   constexpr std::string_view name = modelNameOf("TorvixPMU_M_4800Hz_sf");
//   constexpr auto text = makeMultiExecDiagnostic<name.size()>(name);
template <std::size_t ModelNameLength>
consteval std::array<char, diagnosticLength(ModelNameLength) + 1> makeMultiExecDiagnostic(std::string_view modelName) {
  if (modelName.size() != ModelNameLength || !isAsciiText(modelName)) detail::badDiagnosticModelName();
  std::array<char, diagnosticLength(ModelNameLength) + 1> text{};
  char* out = detail::appendText(text.data(), kDiagnosticHead);
  out = detail::appendText(out, kArgumentHead);
  out = appendEncodedArgument(out, {modelName, "/", modelName, kCastBlockPath});
  out = detail::appendText(out, kArgumentTail);
  out = detail::appendText(out, kArgumentHead);
  out = appendEncodedArgument(out, {kIterationSubsystemArgument});
  out = detail::appendText(out, kArgumentTail);
  out = detail::appendText(out, kArgumentHead);
  out = appendEncodedArgument(out, {kIteratorBlockArgument});
  out = detail::appendText(out, kArgumentTail);
  out = detail::appendText(out, kDiagnosticTail);
  *out = '\0';
  return text;
}

}  // namespace pmu

#endif  // PMU_ESTIMATOR_M_DIAGNOSTIC_H
