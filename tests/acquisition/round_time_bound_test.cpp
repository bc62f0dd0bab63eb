// A unit that sends its answers one byte at a time cannot hold a round: each
// answer must be whole within the response time-out of its request, so a
// round ends within the connect time-out plus nine response time-outs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "tests/acquisition/acquisition_device.h"
#include "tests/support/recording_observer.h"
#include "tools/fieldsim/field_unit_server.h"

namespace {

using acquisition_test::CheckBlocks;
using acquisition_test::Device;
using std::chrono::milliseconds;

constexpr unsigned char kOld = 0x5A;
constexpr std::size_t kBlocks = sizeof kRegisterBlocks / sizeof kRegisterBlocks[0];
// libmodbus's default response time-out, 0.5 s, for the connect and for
// each of the nine answers.
constexpr milliseconds kRoundBound(500 * (1 + kBlocks));

TEST(RoundTimeBound, ADribblingUnitEndsTheRoundWithinTheBound) {
  struct Case {
    const char* name;
    int gap_ms;    // between two bytes of an answer
    int at;        // the dribbled answer; 0: every answer
    int fails_at;  // the read that fails; 0: the round completes
  };
  const Case cases[] = {
      // Unbounded, 445 bytes at 100 ms would hold the round for 44.5 s.
      {"every answer at 100 ms a byte", 100, 0, 1},
      {"the 11 bytes of read 3 at 100 ms a byte", 100, 3, 3},
      {"the 11 bytes of read 9 at 1 ms a byte, whole in time", 1, 9, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fieldsim::Options options;
    options.faults.dribble_gap_ms = c.gap_ms;
    options.faults.dribble_at_request = c.at;
    fieldsim::FieldUnitServer server(options);
    Device device;
    device.Connect(server.port());
    std::memset(device.Bytes(), kOld, sizeof(meltrix7c_1_Data_t));
    testsupport::RecordingObserver observer;

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(device.RefreshStatus(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kRoundBound);

    const bool completes = c.fails_at == 0;
    EXPECT_EQ(server.Requests().size(), completes ? kBlocks : static_cast<std::size_t>(c.fails_at));
    EXPECT_EQ(observer.Count("SendSP"), completes ? 1U : 0U);
    EXPECT_EQ(CheckBlocks(device.Record(),
                          completes ? kBlocks : static_cast<unsigned>(c.fails_at) - 1U, kOld),
              "");
    EXPECT_EQ(device.Marker(), 0);
    EXPECT_FALSE(device.HoldsContext());

    // Answers that come whole again complete the next round.
    server.SetFaults({});
    EXPECT_EQ(device.RefreshStatus(), 0);
    EXPECT_EQ(observer.Count("SendSP"), completes ? 2U : 1U);
  }
}

}  // namespace
