#include "estimator_m/diagnostic.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "estimator_m/tests/diagnostic_decoding.h"

namespace {

using pmu::test::decodeArgument;
using pmu::test::diagnosticArguments;

// Built as the blocks build it: at compile time, from the S-function name.
constexpr std::string_view kModel4800 = pmu::modelNameOf("TorvixPMU_M_4800Hz_sf");
constexpr auto kDiagnostic4800 = pmu::makeMultiExecDiagnostic<kModel4800.size()>(kModel4800);
constexpr std::string_view kModel15360P = pmu::modelNameOf("TorvixPMU_P_15360Hz_sf");
constexpr auto kDiagnostic15360P = pmu::makeMultiExecDiagnostic<kModel15360P.size()>(kModel15360P);
constexpr std::string_view kModelShort = "TorvixPMU_M_100000Hz";
constexpr auto kDiagnosticShort = pmu::makeMultiExecDiagnostic<kModelShort.size()>(kModelShort);

template <std::size_t N>
std::string_view textOf(const std::array<char, N>& a) {
  return std::string_view(a.data(), N - 1);
}

TEST(ModelName, DropsTheSFunctionEnding) {
  static_assert(pmu::modelNameOf("TorvixPMU_M_4800Hz_sf") == "TorvixPMU_M_4800Hz");
  static_assert(pmu::hasSFunctionSuffix("TorvixPMU_P_15360Hz_sf"));
  static_assert(!pmu::hasSFunctionSuffix("_sf"));
  static_assert(!pmu::hasSFunctionSuffix("TorvixPMU_M_4800Hz"));
  static_assert(!pmu::hasSFunctionSuffix("SF_DirectCastInt32"));
}

// The 4800 Hz build's text, byte for byte: frame, the two fixed arguments
// as given, the first decoded back to the cast block's path, one NUL at
// the very end.
TEST(MultiExecDiagnostic, FourThousandEightHundredHertzBuild) {
  const std::string_view text = textOf(kDiagnostic4800);
  EXPECT_EQ(kDiagnostic4800.back(), '\0');
  EXPECT_EQ(text.find('\0'), std::string_view::npos);

  const auto arguments = diagnosticArguments(text);
  ASSERT_TRUE(arguments.has_value()) << text;
  EXPECT_EQ((*arguments)[1], pmu::test::kExpectedSecondArgument);
  EXPECT_EQ((*arguments)[2], pmu::test::kExpectedThirdArgument);
  EXPECT_EQ(decodeArgument((*arguments)[0]),
            "TorvixPMU_M_4800Hz/TorvixPMU_M_4800Hz/Double to Int32 (Round) direct C cast no saturation "
            "checking/S-Function");
}

// Other names, of any class; with the 4800 Hz name the first argument ends
// in each of the three Base64 paddings ("==", "=" and none).
TEST(MultiExecDiagnostic, AnyModelName) {
  struct Case {
    std::string_view text;
    std::string model;
  };
  const Case cases[] = {
      {textOf(kDiagnostic15360P), "TorvixPMU_P_15360Hz"},
      {textOf(kDiagnosticShort), "TorvixPMU_M_100000Hz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    const auto arguments = diagnosticArguments(c.text);
    ASSERT_TRUE(arguments.has_value());
    EXPECT_EQ(decodeArgument((*arguments)[0]), pmu::test::expectedCastBlockPath(c.model));
    EXPECT_EQ((*arguments)[1], pmu::test::kExpectedSecondArgument);
    EXPECT_EQ((*arguments)[2], pmu::test::kExpectedThirdArgument);
  }
}

// Base64 of UTF-16LE plus U+0000: two, four and six bytes give one, two
// and no "=".
TEST(EncodedArgument, PaddingAndLength) {
  struct Case {
    std::string_view text;
    std::string_view encoded;
  };
  const Case cases[] = {{"", "AAA="}, {"A", "QQAAAA=="}, {"AB", "QQBCAAAA"}, {"<__iiSS__></__iiSS__>", pmu::test::kExpectedSecondArgument}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char out[128] = {};
    const char* end = pmu::appendEncodedArgument(out, {c.text});
    EXPECT_EQ(std::string_view(out, static_cast<std::size_t>(end - out)), c.encoded);
    EXPECT_EQ(pmu::encodedArgumentLength(c.text.size()), c.encoded.size());
  }
}

}  // namespace
