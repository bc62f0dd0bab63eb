#pragma once

// Host threads that meet on one device of a type: two pollers, and control
// requests and value queries while rounds run. The ThreadSanitizer build
// runs these too.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/device-kit/kit_device.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/recording_observer.h"
#include "tools/field-unit-server/field_unit_server.h"

namespace devicekit {

using std::chrono::milliseconds;

template <typename Kit>
class ConcurrencyKit : public ::testing::Test {};
TYPED_TEST_SUITE_P(ConcurrencyKit);

// True when no two connections' requests interleave and each connection
// carried one whole round.
inline ::testing::AssertionResult RoundsNeverOverlap(
    const std::vector<fieldunitserver::Request>& requests, std::size_t reads) {
  std::map<int, int> per_connection;
  int current = 0;
  for (const fieldunitserver::Request& r : requests) {
    if (r.connection != current) {
      if (per_connection.count(r.connection) != 0) {
        return ::testing::AssertionFailure() << "connection " << r.connection << " resumed";
      }
      current = r.connection;
    }
    ++per_connection[r.connection];
  }
  for (const auto& entry : per_connection) {
    if (entry.second != static_cast<int>(reads)) {
      return ::testing::AssertionFailure()
             << "connection " << entry.first << " carried " << entry.second << " requests";
    }
  }
  return ::testing::AssertionSuccess();
}

TYPED_TEST_P(ConcurrencyKit, TwoPollersNeverRunTwoRounds) {
  using Kit = TypeParam;
  constexpr std::size_t kBlocks = kReadCount<Kit>;
  fieldunitserver::Options options = ServerOptions<Kit>();
  options.faults.delay_ms = 1;  // widens the window in which a second round could start
  fieldunitserver::FieldUnitServer server(options);
  Device<Kit> device;
  device.Connect(server.port());
  testsupport::RecordingObserver observer;

  std::atomic<int> ready{0};
  auto poll = [&] {
    ++ready;
    while (ready < 2) std::this_thread::yield();  // start together
    for (int i = 0; i < 40; ++i) EXPECT_EQ(device.RefreshStatus(), 0);
  };
  std::thread first(poll);
  std::thread second(poll);
  first.join();
  second.join();

  // The server logs requests as they arrive: two rounds at once would show
  // as two connections' requests interleaved.
  const std::vector<fieldunitserver::Request> requests = server.Requests();
  EXPECT_TRUE(RoundsNeverOverlap(requests, kBlocks));
  ASSERT_GE(requests.size(), kBlocks);
  EXPECT_EQ(observer.Count("SendSP") * kBlocks, requests.size());
  EXPECT_EQ(device.Marker(), 0);
  EXPECT_FALSE(device.HoldsContext());
}

TYPED_TEST_P(ConcurrencyKit, StaleRestartLeavesARunningRoundAlone) {
  using Kit = TypeParam;
  constexpr std::size_t kBlocks = kReadCount<Kit>;
  fieldunitserver::Options options = ServerOptions<Kit>();
  options.faults.delay_at_request = static_cast<int>(kBlocks);
  options.faults.delay_ms_at_request = 300;
  fieldunitserver::FieldUnitServer server(options);
  testsupport::FixedClock clock;
  Device<Kit> device;
  device.SetTimeSource(clock.Source());
  device.Connect(server.port());
  testsupport::RecordingObserver observer;

  auto round = std::async(std::launch::async, [&] { return device.RefreshStatus(); });
  ASSERT_TRUE(server.WaitForRequests(kBlocks, milliseconds(5000)));
  // Held and stale (no round has completed yet): a restart would be due,
  // but the running round is the poll.
  int written = 0;
  device.DeviceIoControl(Device<Kit>::kSignalRequestHoldingPoll, "{}", 2, nullptr, 0, written);
  EXPECT_EQ(device.RefreshStatus(), 0);
  EXPECT_EQ(round.get(), 0);

  const std::vector<fieldunitserver::Request> requests = server.Requests();
  EXPECT_EQ(requests.size(), kBlocks);
  EXPECT_TRUE(RoundsNeverOverlap(requests, kBlocks));
  EXPECT_EQ(observer.Count("SendSP"), 1U);
  EXPECT_EQ(device.Marker(), 0) << "the end of the round clears the marker";
  EXPECT_FALSE(device.HoldsContext());
}

// The answers checked here come out the same without the locks (the result
// a control request reports is -1 whatever it races with), so only
// ThreadSanitizer shows a member used without its lock. The rounds are
// checked as well: none lost halfway, none published twice.
TYPED_TEST_P(ConcurrencyKit, ControlRequestsAndQueriesDuringRounds) {
  using Kit = TypeParam;
  constexpr std::size_t kBlocks = kReadCount<Kit>;
  fieldunitserver::FieldUnitServer server(ServerOptions<Kit>());
  testsupport::FixedClock clock;
  Device<Kit> device;
  device.SetTimeSource(clock.Source());
  device.Connect(server.port());
  testsupport::RecordingObserver observer;

  std::atomic<bool> polling{true};
  std::thread poller([&] {
    for (int i = 0; i < 30; ++i) {
      device.RefreshStatus();
      clock.Advance(61);  // a poll held by 320 resumes at the next call
    }
    polling = false;
  });

  int bad_messages = 0;
  for (int i = 0; i < 200'000 && polling; ++i) {
    int written = 0;
    unsigned char out[4] = {};
    if (i % 3 == 0) {
      device.DeviceIoControl(Device<Kit>::kSignalRequestHoldingPoll, "{}", 2, out, 4, written);
    } else if (i % 3 == 1) {
      device.DeviceIoControl(7, nullptr, 0, out, 4, written);
      std::int32_t result = 0;
      std::memcpy(&result, out, sizeof result);
      if (written != 4 || result != -1) ++bad_messages;
    } else {
      try {
        device.Get_Value(0, "any");
      } catch (const std::out_of_range& error) {
        const std::string message = error.what();
        if (message != "数据未就绪" && message != "数据已超时" && message != "不支持变量") {
          ++bad_messages;
        }
      }
    }
  }
  poller.join();

  EXPECT_EQ(bad_messages, 0);
  // Every connection carried one whole round, and each was published once.
  const std::vector<fieldunitserver::Request> requests = server.Requests();
  EXPECT_TRUE(RoundsNeverOverlap(requests, kBlocks));
  ASSERT_GE(requests.size(), kBlocks);
  EXPECT_EQ(observer.Count("SendSP") * kBlocks, requests.size());
  EXPECT_TRUE(device.Marker() == 0 || device.Marker() == 320);
  EXPECT_FALSE(device.HoldsContext());
}

REGISTER_TYPED_TEST_SUITE_P(ConcurrencyKit, TwoPollersNeverRunTwoRounds,
                            StaleRestartLeavesARunningRoundAlone,
                            ControlRequestsAndQueriesDuringRounds);

}  // namespace devicekit
