// The poll cycle against a real Modbus TCP server on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/acquisition/acquisition_device.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/open_descriptors.h"
#include "tests/support/recording_observer.h"
#include "tools/fieldsim/field_unit_server.h"

namespace {

using acquisition_test::CheckBlocks;
using acquisition_test::Device;
using std::chrono::milliseconds;
using testsupport::OpenDescriptors;

// Fill byte for the record before a round, so that a block the round never stored can be told from
// one it did.
constexpr unsigned char kOld = 0x5A;
constexpr std::size_t kBlocks = sizeof kRegisterBlocks / sizeof kRegisterBlocks[0];

// Unit 1 is what the constructor sets; 42 shows that the unit id in the requests comes from
// unit_id_ and not from a fixed value.
TEST(PollRound, CompleteRoundReadsTheMapOnOneFreshConnection) {
  for (const int unit : {1, 42}) {
    SCOPED_TRACE("unit id " + std::to_string(unit));
    fieldsim::Options options;
    options.unit_id = unit;  // the server answers no other unit
    fieldsim::FieldUnitServer server(options);
    Device device;
    device.Connect(server.port());
    // Must precede RefreshStatus, because PollRound hands unit_id_ to the library anew for each
    // connection.
    device.unit_id_ = static_cast<std::uint8_t>(unit);
    testsupport::RecordingObserver observer;

    EXPECT_EQ(device.RefreshStatus(), 0);

    const std::vector<fieldsim::Request> requests = server.Requests();
    ASSERT_EQ(requests.size(), kBlocks);
    EXPECT_EQ(server.ConnectionsAccepted(), 1);
    // Request indexes count from 1 while kRegisterBlocks counts from 0: i = 4 is request 5, one
    // register at 133.
    for (std::size_t i = 0; i < kBlocks; ++i) {
      EXPECT_EQ(requests[i].connection, 1);
      EXPECT_EQ(requests[i].index, static_cast<int>(i) + 1);
      EXPECT_EQ(requests[i].unit, unit);
      EXPECT_EQ(requests[i].function, 3);
      EXPECT_EQ(requests[i].start, kRegisterBlocks[i].start);
      EXPECT_EQ(requests[i].count, kRegisterBlocks[i].count);
    }
    EXPECT_EQ(CheckBlocks(device.Record(), kBlocks, kOld), "");

    // Published once, after the connection was gone, with what was read.
    const auto sent = observer.Named("SendSP");
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].args["data_id"].asInt(), 5156);
    EXPECT_EQ(sent[0].bytes, device.Record());
    EXPECT_EQ(observer.Count("SaveDeviceHistory"), 1U);
    EXPECT_EQ(device.Marker(), 0);
    EXPECT_FALSE(device.HoldsContext());
    // The server notices the close on its own time, so the count of open connections is awaited
    // rather than read once.
    EXPECT_TRUE(server.WaitForConnectionsOpen(0, milliseconds(2000)));
  }
}

// Opens a context outside any round and lets the scope end with it still held, so only the
// destructor's release of modbus_ctx_ can close the socket.
TEST(PollRound, DestroyingTheDeviceClosesAConnectionItHolds) {
  fieldsim::FieldUnitServer server(fieldsim::Options{});
  // Counted with the server already running, so its own descriptors are in both counts and only
  // those of the connection could make a difference.
  const std::size_t descriptors = OpenDescriptors();
  {
    Device device;
    device.Connect(server.port());
    ASSERT_TRUE(device.OpenContext());
    ASSERT_TRUE(server.WaitForConnectionsOpen(1, milliseconds(2000)));
  }
  EXPECT_TRUE(server.WaitForConnectionsOpen(0, milliseconds(2000)));
  EXPECT_EQ(server.ConnectionsAccepted(), 1);
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

enum class Fault { kRefused, kClosed, kException, kSilent };

struct FailureCase {
  const char* name;
  Fault fault;
  int at;  // the failing read; 0 when no read is made
};

// Turns a table row into server settings; a refused connection needs no request number, the other
// faults strike at request c.at, counted from 1.
fieldsim::Faults FaultsFor(const FailureCase& c) {
  fieldsim::Faults faults;
  switch (c.fault) {
    case Fault::kRefused:
      faults.refuse_connections = true;
      break;
    case Fault::kClosed:
      faults.close_at_request = c.at;
      break;
    case Fault::kException:
      faults.exception_at_request = c.at;
      break;
    case Fault::kSilent:
      faults.silent_at_request = c.at;
      break;
  }
  return faults;
}

// A refusal ends the round in ConnectContext, while a close, an exception answer and silence all
// make modbus_read_registers return -1. Each way must free the context, set the marker back to 0
// and skip RoundDone, or the next RefreshStatus could not start a round.
TEST(PollRound, FailedRoundPublishesNothingKeepsEarlierBlocksAndRecovers) {
  const FailureCase cases[] = {
      {"refused", Fault::kRefused, 0},
      {"closed at read 1", Fault::kClosed, 1},
      {"closed at read 5", Fault::kClosed, 5},
      {"closed at read 9", Fault::kClosed, 9},
      {"exception at read 1", Fault::kException, 1},
      {"exception at read 5", Fault::kException, 5},
      {"exception at read 9", Fault::kException, 9},
      // Each of these waits out the library's response time-out.
      {"no answer to read 1", Fault::kSilent, 1},
      {"no answer to read 5", Fault::kSilent, 5},
      {"no answer to read 9", Fault::kSilent, 9},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken before the server exists; the inner block destroys device and server before the second
    // count, so both counts see the same surroundings.
    const std::size_t descriptors_before = OpenDescriptors();
    {
      fieldsim::Options options;
      options.faults = FaultsFor(c);
      fieldsim::FieldUnitServer server(options);
      Device device;
      device.Connect(server.port());
      std::memset(device.Bytes(), kOld, sizeof(meltrix7c_1_Data_t));
      testsupport::RecordingObserver observer;

      EXPECT_EQ(device.RefreshStatus(), 0);

      EXPECT_EQ(server.Requests().size(), static_cast<std::size_t>(c.at))
          << "no read after the failing one";
      EXPECT_EQ(observer.Count("SendSP"), 0U);
      EXPECT_EQ(observer.Count("SaveDeviceHistory"), 0U);
      // The failing read stores nothing, so one block fewer than c.at is fresh: a fault at read 5
      // leaves four new blocks, registers 0 to 132, and the fill byte from register 133 on.
      const std::size_t fresh = c.at == 0 ? 0 : static_cast<std::size_t>(c.at - 1);
      EXPECT_EQ(CheckBlocks(device.Record(), fresh, kOld), "");
      EXPECT_EQ(device.Marker(), 0);
      EXPECT_FALSE(device.HoldsContext());

      // The next call tries again, on a new connection, and completes.
      server.SetFaults({});
      // Drops the failed round's requests, so that the count below covers the second round alone.
      server.ClearRequests();
      EXPECT_EQ(device.RefreshStatus(), 0);
      EXPECT_EQ(server.Requests().size(), kBlocks);
      EXPECT_EQ(observer.Count("SendSP"), 1U);
      EXPECT_EQ(CheckBlocks(device.Record(), kBlocks, kOld), "");
      EXPECT_EQ(device.Marker(), 0);
      EXPECT_FALSE(device.HoldsContext());
    }
    EXPECT_EQ(OpenDescriptors(), descriptors_before) << "a descriptor was left open";
  }
}

// The address check comes before the round lock and the marker, so an idle (0), running (1) or
// held (320) marker must come out unchanged.
TEST(PollRound, EmptyAddressDoesNothing) {
  for (const std::int32_t marker : {0, 1, 320}) {
    Device device;  // never configured: no address
    device.SetMarker(marker);
    testsupport::RecordingObserver observer;
    EXPECT_EQ(device.RefreshStatus(), 0);
    EXPECT_EQ(device.Marker(), marker);
    EXPECT_FALSE(device.HoldsContext());
    EXPECT_TRUE(observer.Calls().empty());
  }
}

// Data exactly 60 s old still hold the poll and 61 s release it; a clock set back gives a negative
// age, which does not count as stale. A device that has completed no round resumes at once.
TEST(PollRound, HeldPollResumesOnlyOnceTheDataAreStale) {
  struct Case {
    const char* name;
    std::optional<std::time_t> age;  // seconds since the last round; none: no round yet
    bool polls;
  };
  const Case cases[] = {
      {"60 s old", 60, false},
      {"61 s old", 61, true},
      {"clock set back", -3600, false},
      {"no round yet", std::nullopt, true},
  };
  fieldsim::FieldUnitServer server(fieldsim::Options{});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::FixedClock clock;
    Device device;
    // Set before the first round, so that the round's time stamp and the later staleness check
    // read the same clock.
    device.SetTimeSource(clock.Source());
    device.Connect(server.port());
    if (c.age) {
      // This round gives the data their time; the advance then sets their age, here while the
      // marker is idle.
      ASSERT_EQ(device.RefreshStatus(), 0);
      clock.Advance(*c.age);
    }
    const char request[] = R"({"signal_id":"0123456789"})";
    int written = 0;
    // Sets the marker to 320 whatever the request text holds; the null output buffer only means
    // that no result is copied out.
    device.DeviceIoControl(meltrix7c_1::kSignalRequestHoldingPoll, request,
                           static_cast<int>(std::strlen(request)), nullptr, 0, written);
    ASSERT_EQ(device.Marker(), 320);
    server.ClearRequests();
    // Created after the first round, so a SendSP counted here can only come from the call under
    // test.
    testsupport::RecordingObserver observer;

    EXPECT_EQ(device.RefreshStatus(), 0);

    EXPECT_EQ(server.Requests().size(), c.polls ? kBlocks : 0U);
    EXPECT_EQ(observer.Count("SendSP"), c.polls ? 1U : 0U);
    // A resumed poll goes from 320 through 1 to 0 within the one call; a poll still held leaves
    // 320 for a later call to judge again.
    EXPECT_EQ(device.Marker(), c.polls ? 0 : 320);
    EXPECT_FALSE(device.HoldsContext());
  }
}

}  // namespace
