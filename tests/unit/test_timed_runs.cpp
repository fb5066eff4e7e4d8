// SPDX-License-Identifier: MIT
// The timed loop's count rules, and the two runs against the simulated
// library: the order of library calls and the one line each run prints.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "dravik.h"
#include "fake_terminal.h"
#include "sim.h"
#include "sim_files.h"
#include "timed_loop.h"
#include "timed_runs.h"

namespace {

// Any nonzero answer of the platform and error queries counts: 2 lets the
// fast run go on, -1 and 2 are pending errors.
const char* const kScenario =
    "direct_access = 2\n"
    "value.200 = 7\n"
    "error.3 = no such port\n"
    "error_result.3 = -1\n"
    "error.4 = cannot open &H378\\0after zero\n"
    "error_result.4 = 2\n";

struct CountCase {
  int32_t count;
  int64_t reads;
};

class TimedLoop : public ::testing::TestWithParam<CountCase> {};

TEST_P(TimedLoop, ReadsExactlyCountTimesAndNoneForZeroOrLess) {
  volatile int64_t reads = 0;
  uint16_t seenPort = 0;
  double elapsed = TimeReads(513, GetParam().count, [&](uint16_t port) {
    seenPort = port;
    reads = reads + 1;
  });
  EXPECT_EQ(reads, GetParam().reads);
  if (GetParam().reads > 0) {
    EXPECT_EQ(seenPort, 513);
  }
  EXPECT_GE(elapsed, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Counts, TimedLoop,
                         ::testing::Values(CountCase{1, 1}, CountCase{1000, 1000}, CountCase{0, 0},
                                           CountCase{-5, 0}, CountCase{INT32_MIN, 0},
                                           CountCase{INT32_MAX, INT32_MAX}),
                         [](const auto& info) {
                           int32_t count = info.param.count;
                           return (count < 0 ? "minus" : "") +
                                  std::to_string(count < 0 ? -int64_t{count} : count);
                         });

// The console writes of a result line and of an error line, as noted in the
// call log among the library calls.
const std::string kResultLineWrites =
    "console write\nconsole write\nconsole write\nconsole line end\n";
const std::string kErrorLineWrites = "console write\nconsole line end\n";

TEST(TimedRuns, CallTheLibraryInOrderAndPrintOneLineEach) {
  const SimFiles& sim = UseSimulation("runs", kScenario);
  ResetFake();
  Fake().onWrite = [](const std::string& bytes) {
    LogNote(bytes == "\n" ? "console line end" : "console write");
  };
  TimedNormalRun(200, 3);           // error query 1: none
  TimedFastRun(-1, 2);              // error query 2: none; port 65535
  TimedNormalRun(65736, 0);         // error query 3: pending; port 200
  TimedFastRun(0x378, 5);           // error query 4: pending, grant left open

  // Each run's library calls, then its line; the fast run revokes its range
  // before it prints.
  EXPECT_EQ(ReadWholeFile(sim.log),
            "SelectAccessMode 0\n"
            "ReadPortValue 200 -> 7\n"
            "FetchErrorText -> 0\n"
            "ReadPortValue 200 -> 7 x3\n" +
                kResultLineWrites +
                "PlatformSupportsDirectAccess -> 2\n"
                "SelectAccessMode 1\n"
                "AllowPortRange 65535 65535\n"
                "FetchErrorText -> 0\n"
                "ReadPortValue 65535 -> 255\n"
                "in 65535 x2\n"
                "RevokePortRange 65535 65535\n" +
                kResultLineWrites +
                "SelectAccessMode 0\n"
                "ReadPortValue 200 -> 7\n"
                "FetchErrorText -> -1\n" +
                kErrorLineWrites +
                "PlatformSupportsDirectAccess -> 2\n"
                "SelectAccessMode 1\n"
                "AllowPortRange 888 888\n"
                "FetchErrorText -> 2\n" +
                kErrorLineWrites);

  // Four lines: two results, then two error lines of "Error:" and all 200
  // characters of the buffer, zero byte and blanks included.
  std::string out = Fake().Output();
  std::string normalError = "Error:no such port" + std::string(1, '\0') + std::string(187, ' ');
  std::string fastError = "Error:cannot open &H378" + std::string(1, '\0') + "after zero" +
                          std::string(1, '\0') + std::string(171, ' ');
  ASSERT_EQ(normalError.size(), 206u);
  ASSERT_EQ(fastError.size(), 206u);
  size_t first = out.find('\n');
  size_t second = out.find('\n', first + 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(out.substr(0, 23), "Normal mode time cost: ");
  EXPECT_EQ(out.substr(first + 1, 21), "Fast mode time cost: ");
  EXPECT_EQ(out.substr(second + 1), normalError + "\n" + fastError + "\n");
}

}  // namespace
