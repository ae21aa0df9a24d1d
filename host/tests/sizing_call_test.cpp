// The sizing call and the simulation call as the entry glue checks them.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "host/tests/test_support.h"

namespace {

using pmu::test::Array;
using pmu::test::doubles;
using pmu::test::rawCall;

const std::string kName = "SF_DirectCastInt32";

// Each test gets a fresh fixture, so it starts with an unsized SimStruct whose method pointers are
// null and whose word 19 is zero. The rejection checks rely on that.
class SizingCall : public ::testing::Test {
 protected:
  SizingCall() : plugin(pmu::test::deliverable(kName)), block(plugin) {}
  SimStruct* S() { return block.simStruct(); }
  // Must stay declared before block: members are constructed in this order, and block's
  // constructor takes plugin. Destruction runs the other way, so the instance goes before this
  // reference to the plug-in does.
  std::shared_ptr<pmu::sim::Plugin> plugin;
  pmu::sim::Instance block;
};

// The call is put together by hand rather than through Instance::size, so the test sees the raw
// argument list and the returned array itself.
TEST_F(SizingCall, ReturnsTheFortySizesWordsAsAColumn) {
  auto words = pmu::test::sizingWords(S());
  Array address = doubles({words[0], words[1], words[2]});
  Array flag = doubles({0.0});
  Array empty(mxCreateDoubleMatrix_700(0, 0, mxREAL));
  // A left-hand count of 0 must still yield a result in lhs[0], so both counts go through the same
  // checks. The second pass also shows that sizing the same SimStruct again gives the same words.
  for (int nlhs : {0, 1}) {
    mxArray* lhs[2] = {nullptr, nullptr};
    const mxArray* rhs[4] = {empty.get(), address.get(), empty.get(), flag.get()};
    ASSERT_EQ(mexHostCall(plugin->entry(), nlhs, lhs, 4, rhs), 0) << mexHostLastError();
    ASSERT_NE(lhs[0], nullptr);
    EXPECT_EQ(mxGetM(lhs[0]), 40u);
    EXPECT_EQ(mxGetN(lhs[0]), 1u);
    const double* column = mxGetPr(lhs[0]);
    EXPECT_EQ(column[19], 8480229.0);
    // The options word carries the glue's extra bit, as an unsigned value.
    EXPECT_EQ(column[23], static_cast<double>(0x20080002u | 0x2000u));
    // Word 23 is left out because it was checked on its own above, where 0x20080002 with 0x2000
    // set makes 0x20082002. The other 39 words must equal the SimStruct's words read as signed
    // values.
    for (int i = 0; i < 40; ++i) {
      if (i != 23) {
        EXPECT_EQ(column[i], static_cast<double>(S()->sizes[i])) << "word " << i;
      }
    }
    // The test owns the array that the call returned, so each pass frees its own.
    mxDestroyArray(lhs[0]);
  }
  EXPECT_EQ(S()->sizes[19], 8480229);
  EXPECT_NE(S()->methods.mdlOutputs, nullptr);
}

TEST_F(SizingCall, ChecksumAndOptionsWordsAreReturnedUnsigned) {
  // Words 15 to 18 and 23 with the top bit set stay positive; others keep
  // their sign. The block writes none of 15 to 18, so they keep these.
  S()->sizes[15] = static_cast<int32_T>(0xfffffffeu);
  // As an int32 this is -2147483648. A double holds any 32-bit value exactly, so the column can
  // show 2147483648 if the word is read as unsigned.
  S()->sizes[18] = static_cast<int32_T>(0x80000000u);
  S()->sizes[12] = -5;
  // Runs after the words are set, because the sizing call is what carries them into the column.
  block.size();
  const auto& column = block.sizesColumn();
  EXPECT_EQ(column[15], 4294967294.0);
  EXPECT_EQ(column[18], 2147483648.0);
  EXPECT_EQ(column[12], -5.0);
}

// One row of the table below. A row departs from a valid call in a single respect, so the message
// it gets can be put down to that.
struct Rejection {
  const char* what;
  int nlhs;
  int nrhs;
  // The second and fourth right-hand arguments; null: a valid one.
  std::function<mxArray*(const std::array<double, 3>&)> second;
  std::function<mxArray*()> fourth;
  std::string message;
};

// The caller owns the returned array. With complex set, just the flag changes; no imaginary values
// are written.
mxArray* column(std::vector<double> v, bool complex = false) {
  mxArray* a = mxCreateDoubleMatrix_700(v.size(), 1, mxREAL);
  for (std::size_t i = 0; i < v.size(); ++i) mxGetPr(a)[i] = v[i];
  mxSetComplexFlag(a, complex);
  return a;
}

TEST_F(SizingCall, MalformedCallsAreRejectedWithTheirMessage) {
  using W = const std::array<double, 3>&;
  // Given when the second argument has the wrong type, length or complexity. Three real doubles
  // with a bad value get the version or address message instead: 4294967296 is one more than a
  // 32-bit half can hold, so it counts as an invalid address.
  const std::string args = "S-function " + kName + " needs a SimStruct address and version as three real doubles";
  const std::string address = "Invalid SimStruct address in the sizing call of S-function " + kName;
  const std::string flag = "Invalid flag passed to " + kName;
  const Rejection cases[] = {
      {"three right-hand arguments", 0, 3, nullptr, nullptr, "Wrong number of input arguments passed to S-function " + kName},
      {"five right-hand arguments", 0, 5, nullptr, nullptr, "Wrong number of input arguments passed to S-function " + kName},
      {"two left-hand arguments", 2, 4, nullptr, nullptr, "Too many output arguments requested from S-function " + kName},
      {"FLAG 1", 0, 4, nullptr, [] { return column({1.0}); }, flag},
      {"FLAG NaN", 0, 4, nullptr, [] { return column({std::nan("")}); }, flag},
      {"complex FLAG", 0, 4, nullptr, [] { return column({0.0}, true); }, flag},
      {"non-numeric FLAG", 0, 4, nullptr, [] { return mxCreateNonNumericArray(); }, flag},
      {"two FLAG values", 0, 4, nullptr, [] { return column({0.0, 0.0}); }, flag},
      {"two address doubles", 0, 4, [](W w) { return column({w[0], w[1]}); }, nullptr, args},
      {"four address doubles", 0, 4, [](W w) { return column({w[0], w[1], w[2], 0.0}); }, nullptr, args},
      {"complex address", 0, 4, [](W w) { return column({w[0], w[1], w[2]}, true); }, nullptr, args},
      {"non-numeric address", 0, 4, [](W) { return mxCreateNonNumericArray(); }, nullptr, args},
      {"string address", 0, 4, [](W) { return mxCreateString("abc"); }, nullptr, args},
      {"wrong version", 0, 4, [](W w) { return column({w[0], w[1], w[2] - 1.0}); }, nullptr,
       "SimStruct version mismatch in the sizing call of S-function " + kName},
      {"negative low half", 0, 4, [](W w) { return column({-1.0, w[1], w[2]}); }, nullptr, address},
      {"fractional low half", 0, 4, [](W w) { return column({w[0] + 0.5, w[1], w[2]}); }, nullptr, address},
      {"low half of 2^32", 0, 4, [](W w) { return column({4294967296.0, w[1], w[2]}); }, nullptr, address},
      {"NaN high half", 0, 4, [](W w) { return column({w[0], std::nan(""), w[2]}); }, nullptr, address},
      {"infinite high half", 0, 4, [](W w) { return column({w[0], INFINITY, w[2]}); }, nullptr, address},
      {"null address", 0, 4, [](W w) { return column({0.0, 0.0, w[2]}); }, nullptr, address},
  };
  const auto words = pmu::test::sizingWords(S());
  for (const Rejection& c : cases) {
    SCOPED_TRACE(c.what);
    // The factory receives the valid words so that it can spoil just one of them, such as adding
    // 0.5 to the low half. Array takes ownership of whatever it returns.
    Array second(c.second ? c.second(words) : column({words[0], words[1], words[2]}));
    Array fourth(c.fourth ? c.fourth() : column({0.0}));
    Array empty(mxCreateDoubleMatrix_700(0, 0, mxREAL));
    // Five arguments are supplied in every case; c.nrhs alone tells the plug-in how many of them
    // count.
    auto error = rawCall(*plugin, c.nlhs, nullptr, c.nrhs,
                         {empty.get(), second.get(), empty.get(), fourth.get(), empty.get()});
    EXPECT_EQ(error, c.message);
    // Rejected before anything reached the SimStruct.
    EXPECT_EQ(S()->methods.mdlInitializeSizes, nullptr);
    // The SimStruct is shared by all the rows, so a write that slipped through in one row would
    // still show in the rows after it. A completed sizing call leaves 8480229 here.
    EXPECT_EQ(S()->sizes[19], 0);
  }
}

// The name check comes before registration: the method pointers stay null, and the failed instance
// ends as Terminated and refuses to start.
TEST(SizingCallName, AStoredNameOtherThanTheBuiltOneIsRejected) {
  pmu::sim::HostOptions options;
  options.storedName = "SF_Other";
  pmu::sim::Instance block(pmu::test::deliverable(kName), options);
  EXPECT_EQ(pmu::test::errorOf([&] { block.size(); }),
            "S-function name mismatch: the plug-in SF_DirectCastInt32 was loaded as 'SF_Other'");
  EXPECT_EQ(block.state(), pmu::sim::InstanceState::Terminated);
  EXPECT_EQ(block.simStruct()->methods.mdlInitializeSizes, nullptr);
  EXPECT_THROW(block.start(), pmu::sim::HostError);
}

TEST(SizingCallName, AVeryLongStoredNameIsQuotedWithinTheMessageBuffer) {
  pmu::sim::HostOptions options;
  options.storedName = std::string(5000, 'x');
  pmu::sim::Instance block(pmu::test::deliverable(kName), options);
  std::string message = pmu::test::errorOf([&] { block.size(); });
  const std::string prefix = "S-function name mismatch: the plug-in SF_DirectCastInt32 was loaded as '";
  EXPECT_LT(message.size(), 256u);
  // The quoted name is cut at 100 characters. With the 72 characters of the prefix and the closing
  // quote, that makes 173, below the limit of 256.
  EXPECT_EQ(message, prefix + std::string(100, 'x') + "'");
}

TEST(SizingCallName, AStoredNameThatOnlyStartsLikeTheBuiltOneIsRejected) {
  // One name is a character short, one a character long and one differs in case alone, so
  // comparing a common prefix or ignoring case would let some of them pass.
  for (const char* name : {"SF_DirectCastInt3", "SF_DirectCastInt32x", "sf_directcastint32", ""}) {
    pmu::sim::HostOptions options;
    options.storedName = name;
    pmu::sim::Instance block(pmu::test::deliverable(kName), options);
    EXPECT_THROW(block.size(), pmu::sim::HostError) << name;
  }
}

// A simulation call (negative left-hand count) needs the SimStruct and a
// real double FLAG.
TEST_F(SizingCall, MalformedSimulationCallsAreRejected) {
  // The block is sized first so that its methods are registered and FLAG 104 can succeed at the
  // end; the rejections then stem from the arguments.
  block.size();
  Array flag104 = doubles({104.0});
  Array complexFlag = doubles({104.0}, true);
  Array notNumeric(mxCreateNonNumericArray());
  Array twoFlags = doubles({104.0, 104.0});
  // A simulation call carries the SimStruct in a left-hand slot typed as mxArray*, hence the cast.
  // It must not be used as an array here.
  auto* self = reinterpret_cast<mxArray*>(S());
  const std::string invalid = "Invalid flag passed to " + kName;
  EXPECT_EQ(rawCall(*plugin, -1, nullptr, 4, {nullptr, nullptr, nullptr, flag104.get()}),
            "Missing SimStruct in a call of S-function " + kName);
  // The valid FLAG is still in the fourth place, but a count of three means that it must not be
  // read.
  EXPECT_EQ(rawCall(*plugin, -1, self, 3, {nullptr, nullptr, nullptr, flag104.get()}), invalid);
  EXPECT_EQ(rawCall(*plugin, -1, self, 4, {nullptr, nullptr, nullptr, complexFlag.get()}), invalid);
  EXPECT_EQ(rawCall(*plugin, -1, self, 4, {nullptr, nullptr, nullptr, notNumeric.get()}), invalid);
  EXPECT_EQ(rawCall(*plugin, -1, self, 4, {nullptr, nullptr, nullptr, twoFlags.get()}), invalid);
  EXPECT_EQ(rawCall(*plugin, -1, self, 4, {nullptr, nullptr, nullptr, nullptr}), invalid);
  // A well-formed one goes through.
  EXPECT_EQ(rawCall(*plugin, -1, self, 4, {nullptr, nullptr, nullptr, flag104.get()}), std::nullopt);
  EXPECT_EQ(S()->errorStatus, nullptr);
}

}  // namespace
