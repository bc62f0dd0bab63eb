#pragma once

// The poll cycle of a device type against a real Modbus TCP server on
// loopback: the round and its reads, a failure at each read, the held poll,
// a dribbling unit, a clock past 2038 and the lines on rounds that cannot
// start.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/device-kit/kit_device.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/open_descriptors.h"
#include "tests/support/recording_observer.h"
#include "tools/field-unit-server/field_unit_server.h"

namespace devicekit {

using std::chrono::milliseconds;
using testsupport::OpenDescriptors;

constexpr unsigned char kOld = 0x5A;

template <typename Kit>
class PollRoundKit : public ::testing::Test {};
TYPED_TEST_SUITE_P(PollRoundKit);

TYPED_TEST_P(PollRoundKit, CompleteRoundReadsTheMapOnOneFreshConnection) {
  using Kit = TypeParam;
  constexpr std::size_t kReads = kReadCount<Kit>;
  for (const int unit : {1, 42}) {
    SCOPED_TRACE("unit id " + std::to_string(unit));
    fieldunitserver::Options options = ServerOptions<Kit>();
    options.unit_id = unit;  // the server answers no other unit
    fieldunitserver::FieldUnitServer server(options);
    Device<Kit> device;
    device.Connect(server.port());
    device.unit_id_ = static_cast<std::uint8_t>(unit);
    testsupport::RecordingObserver observer;

    EXPECT_EQ(device.RefreshStatus(), 0);

    const std::vector<fieldunitserver::Request> requests = server.Requests();
    ASSERT_EQ(requests.size(), kReads);
    EXPECT_EQ(server.ConnectionsAccepted(), 1);
    for (std::size_t i = 0; i < kReads; ++i) {
      EXPECT_EQ(requests[i].connection, 1);
      EXPECT_EQ(requests[i].index, static_cast<int>(i) + 1);
      EXPECT_EQ(requests[i].unit, unit);
      EXPECT_EQ(requests[i].function, 3);
      EXPECT_EQ(requests[i].start, Kit::kReads[i].start) << "read " << i + 1;
      EXPECT_EQ(requests[i].count, Kit::kReads[i].count) << "read " << i + 1;
    }
    EXPECT_EQ(CheckReads<Kit>(device.RecordBytes(), kReads, kOld), "");

    // Published once, after the connection was gone, with what was read.
    const auto sent = observer.Named("SendSP");
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].args["data_id"].asInt(), Device<Kit>::Traits::kDataId);
    EXPECT_EQ(sent[0].bytes, device.RecordBytes());
    EXPECT_EQ(observer.Count("SaveDeviceHistory"), 1U);
    EXPECT_EQ(device.Marker(), 0);
    EXPECT_FALSE(device.HoldsContext());
    EXPECT_TRUE(server.WaitForConnectionsOpen(0, milliseconds(2000)));
  }
}

TYPED_TEST_P(PollRoundKit, DestroyingTheDeviceClosesAConnectionItHolds) {
  using Kit = TypeParam;
  fieldunitserver::FieldUnitServer server(ServerOptions<Kit>());
  const std::size_t descriptors = OpenDescriptors();
  {
    Device<Kit> device;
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
  std::string name;
  Fault fault;
  int at;  // the failing read; 0 when no read is made
};

inline fieldunitserver::Faults FaultsFor(const FailureCase& c) {
  fieldunitserver::Faults faults;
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

// Refused, then a close and an exception at each read, and no answer to the
// first, a middle and the last read (each of these waits out the response
// time-out).
inline std::vector<FailureCase> FailureCases(int reads) {
  std::vector<FailureCase> cases{{"refused", Fault::kRefused, 0}};
  for (int at = 1; at <= reads; ++at) {
    cases.push_back({"closed at read " + std::to_string(at), Fault::kClosed, at});
    cases.push_back({"exception at read " + std::to_string(at), Fault::kException, at});
  }
  for (const int at : std::set<int>{1, reads / 2 + 1, reads})
    cases.push_back({"no answer to read " + std::to_string(at), Fault::kSilent, at});
  return cases;
}

TYPED_TEST_P(PollRoundKit, FailedRoundPublishesNothingKeepsEarlierBlocksAndRecovers) {
  using Kit = TypeParam;
  constexpr std::size_t kReads = kReadCount<Kit>;
  for (const FailureCase& c : FailureCases(static_cast<int>(kReads))) {
    SCOPED_TRACE(c.name);
    const std::size_t descriptors_before = OpenDescriptors();
    {
      fieldunitserver::Options options = ServerOptions<Kit>();
      options.faults = FaultsFor(c);
      fieldunitserver::FieldUnitServer server(options);
      Device<Kit> device;
      device.Connect(server.port());
      std::memset(device.Bytes(), kOld, kRecordSize<Kit>);
      testsupport::RecordingObserver observer;

      EXPECT_EQ(device.RefreshStatus(), 0);

      EXPECT_EQ(server.Requests().size(), static_cast<std::size_t>(c.at))
          << "no read after the failing one";
      EXPECT_EQ(observer.Count("SendSP"), 0U);
      EXPECT_EQ(observer.Count("SaveDeviceHistory"), 0U);
      const std::size_t fresh = c.at == 0 ? 0 : static_cast<std::size_t>(c.at - 1);
      EXPECT_EQ(CheckReads<Kit>(device.RecordBytes(), fresh, kOld), "");
      EXPECT_EQ(device.Marker(), 0);
      EXPECT_FALSE(device.HoldsContext());

      // The next call tries again, on a new connection, and completes.
      server.SetFaults({});
      server.ClearRequests();
      EXPECT_EQ(device.RefreshStatus(), 0);
      EXPECT_EQ(server.Requests().size(), kReads);
      EXPECT_EQ(observer.Count("SendSP"), 1U);
      EXPECT_EQ(CheckReads<Kit>(device.RecordBytes(), kReads, kOld), "");
      EXPECT_EQ(device.Marker(), 0);
      EXPECT_FALSE(device.HoldsContext());
    }
    EXPECT_EQ(OpenDescriptors(), descriptors_before) << "a descriptor was left open";
  }
}

// libmodbus's reason for each fault, as a failure line gives it.
inline std::string ReasonOf(Fault fault) {
  switch (fault) {
    case Fault::kRefused:
      return "Connection refused";
    case Fault::kClosed:
      return "Connection reset by peer";
    case Fault::kException:
      return "exception code 4 (Slave device or server failure)";
    case Fault::kSilent:
      return "Connection timed out";
  }
  return {};
}

// Rounds that start and fail say once where and why, and once when a round
// completes again; the rounds in between say nothing.
TYPED_TEST_P(PollRoundKit, FailingRoundsSayOnceWhereAndWhyAndOnceWhenTheyComplete) {
  using Kit = TypeParam;
  constexpr int kReads = static_cast<int>(kReadCount<Kit>);
  const std::vector<FailureCase> cases = {
      {"refused", Fault::kRefused, 0},
      {"reset at the first read", Fault::kClosed, 1},
      {"reset at the last read", Fault::kClosed, kReads},
      {"an exception at a middle read", Fault::kException, kReads / 2 + 1},
      {"no answer to the last read", Fault::kSilent, kReads},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    fieldunitserver::Options options = ServerOptions<Kit>();
    options.faults = FaultsFor(c);
    fieldunitserver::FieldUnitServer server(options);
    Device<Kit> device;
    device.Connect(server.port());
    testsupport::RecordingObserver observer;
    const std::string who = std::string(Device<Kit>::Traits::kTypeName) +
                            " 127.0.0.1:" + std::to_string(server.port()) + ": ";
    std::string where = "the connection";
    if (c.at > 0) {
      const Read& read = Kit::kReads[c.at - 1];
      where = "block " + std::to_string(c.at) + " of " + std::to_string(kReads) + " (registers " +
              std::to_string(read.start) + "-" + std::to_string(read.start + read.count - 1) + ")";
    }

    testing::internal::CaptureStdout();
    for (int round = 0; round < 3; ++round) EXPECT_EQ(device.RefreshStatus(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              who + "rounds fail at " + where + ": " + ReasonOf(c.fault) + "\n");
    EXPECT_EQ(observer.Count("SendSP"), 0U);

    server.SetFaults({});
    testing::internal::CaptureStdout();
    for (int round = 0; round < 3; ++round) EXPECT_EQ(device.RefreshStatus(), 0);
    const std::string working = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Occurrences(working, who), 1U) << working;
    EXPECT_EQ(Occurrences(working, who + "rounds complete again\n"), 1U) << working;
    EXPECT_EQ(observer.Count("SendSP"), 3U);
  }
}

// A unit that fails for another reason is said once more; the same reason
// at another read is not.
TYPED_TEST_P(PollRoundKit, AFailureForAnotherReasonIsSaidOnceMore) {
  using Kit = TypeParam;
  constexpr int kReads = static_cast<int>(kReadCount<Kit>);
  fieldunitserver::Faults refused;
  refused.refuse_connections = true;
  fieldunitserver::Faults exception_first;
  exception_first.exception_at_request = 1;
  fieldunitserver::Faults exception_last;
  // Only the last read covers the type's last register.
  exception_last.exception_address = Device<Kit>::Traits::kRegisterCount - 1;
  exception_last.exception_code_at_address = 4;
  fieldunitserver::Options options = ServerOptions<Kit>();
  options.faults = refused;
  fieldunitserver::FieldUnitServer server(options);
  Device<Kit> device;
  device.Connect(server.port());

  testing::internal::CaptureStdout();
  for (const fieldunitserver::Faults& faults : {refused, exception_first, exception_last}) {
    server.SetFaults(faults);
    for (int round = 0; round < 2; ++round) EXPECT_EQ(device.RefreshStatus(), 0);
  }
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(Occurrences(log, "\n"), 2U) << log;
  EXPECT_EQ(Occurrences(log, ": rounds fail at the connection: Connection refused\n"), 1U) << log;
  EXPECT_EQ(Occurrences(log, ": rounds fail now at block 1 of " + std::to_string(kReads)), 1U)
      << log;
}

TYPED_TEST_P(PollRoundKit, EmptyAddressDoesNothing) {
  using Kit = TypeParam;
  for (const std::int32_t marker : {0, 1, 320}) {
    Device<Kit> device;  // never configured: no address
    device.SetMarker(marker);
    testsupport::RecordingObserver observer;
    testing::internal::CaptureStdout();
    EXPECT_EQ(device.RefreshStatus(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(device.Marker(), marker);
    EXPECT_FALSE(device.HoldsContext());
    EXPECT_TRUE(observer.Calls().empty());
  }
}

TYPED_TEST_P(PollRoundKit, HeldPollResumesOnlyOnceTheDataAreStale) {
  using Kit = TypeParam;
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
  fieldunitserver::FieldUnitServer server(ServerOptions<Kit>());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::FixedClock clock;
    Device<Kit> device;
    device.SetTimeSource(clock.Source());
    device.Connect(server.port());
    if (c.age) {
      ASSERT_EQ(device.RefreshStatus(), 0);
      clock.Advance(*c.age);
    }
    HoldPoll(device);
    ASSERT_EQ(device.Marker(), 320);
    server.ClearRequests();
    testsupport::RecordingObserver observer;

    EXPECT_EQ(device.RefreshStatus(), 0);

    EXPECT_EQ(server.Requests().size(), c.polls ? kReadCount<Kit> : 0U);
    EXPECT_EQ(observer.Count("SendSP"), c.polls ? 1U : 0U);
    EXPECT_EQ(device.Marker(), c.polls ? 0 : 320);
    EXPECT_FALSE(device.HoldsContext());
  }
}

// A unit that sends its answers one byte at a time cannot hold a round: each
// answer must be whole within the response time-out of its request, so a
// round ends within the connect time-out plus one response time-out a read.
TYPED_TEST_P(PollRoundKit, ADribblingUnitEndsTheRoundWithinTheBound) {
  using Kit = TypeParam;
  constexpr std::size_t kReads = kReadCount<Kit>;
  // libmodbus's default response time-out, 0.5 s, for the connect and for
  // each answer.
  constexpr milliseconds kRoundBound(500 * (1 + kReads));
  const int last = static_cast<int>(kReads);
  struct Case {
    std::string name;
    int gap_ms;    // between two bytes of an answer
    int at;        // the dribbled answer; 0: every answer
    int fails_at;  // the read that fails; 0: the round completes
  };
  const Case cases[] = {
      // Unbounded, a read of many registers at 100 ms a byte would hold the
      // round for many seconds.
      {"every answer at 100 ms a byte", 100, 0, 1},
      {"the last read at 100 ms a byte", 100, last, last},
      {"the last read at 1 ms a byte, whole in time", 1, last, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fieldunitserver::Options options = ServerOptions<Kit>();
    options.faults.dribble_gap_ms = c.gap_ms;
    options.faults.dribble_at_request = c.at;
    fieldunitserver::FieldUnitServer server(options);
    Device<Kit> device;
    device.Connect(server.port());
    std::memset(device.Bytes(), kOld, kRecordSize<Kit>);
    testsupport::RecordingObserver observer;

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(device.RefreshStatus(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kRoundBound);

    const bool completes = c.fails_at == 0;
    EXPECT_EQ(server.Requests().size(), completes ? kReads : static_cast<std::size_t>(c.fails_at));
    EXPECT_EQ(observer.Count("SendSP"), completes ? 1U : 0U);
    EXPECT_EQ(CheckReads<Kit>(device.RecordBytes(),
                              completes ? kReads : static_cast<std::size_t>(c.fails_at) - 1U, kOld),
              "");
    EXPECT_EQ(device.Marker(), 0);
    EXPECT_FALSE(device.HoldsContext());

    // Answers that come whole again complete the next round.
    server.SetFaults({});
    EXPECT_EQ(device.RefreshStatus(), 0);
    EXPECT_EQ(observer.Count("SendSP"), completes ? 2U : 1U);
  }
}

// The calendar second of a local date and time; -1 when time_t cannot hold it.
inline std::time_t LocalSecond(int year, int month, int day, int hour, int minute, int second) {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  parts.tm_isdst = -1;
  return std::mktime(&parts);
}

// The host's stamp at the end of the record: year (little-endian), month,
// day, hour, minute, second.
inline std::vector<unsigned char> Stamp(const std::vector<unsigned char>& record) {
  return {record.end() - 7, record.end()};
}

// A unit stays in the field past 2038: with its clock at 2040 the record's
// stamp and the end of a held poll keep working.
TYPED_TEST_P(PollRoundKit, In2040TheStampAndTheHeldPollResumeAfter61Seconds) {
  using Kit = TypeParam;
  constexpr std::size_t kReads = kReadCount<Kit>;
  const std::time_t start = LocalSecond(2040, 1, 1, 12, 0, 0);
  ASSERT_NE(start, -1) << "time_t of " << sizeof(std::time_t) << " bytes cannot hold 2040";
  fieldunitserver::FieldUnitServer server(ServerOptions<Kit>());
  testsupport::FixedClock clock(start);
  Device<Kit> device;
  device.SetTimeSource(clock.Source());
  device.Connect(server.port());
  testsupport::RecordingObserver host;

  device.RefreshStatus();
  ASSERT_EQ(host.Count("SendSP"), 1U);
  EXPECT_EQ(Stamp(host.Named("SendSP")[0].bytes),
            (std::vector<unsigned char>{0xF8, 0x07, 1, 1, 12, 0, 0}));

  HoldPoll(device);
  for (const std::time_t step : {0, 30, 30}) {  // 0, 30 and 60 s after the round: still held
    clock.Advance(step);
    device.RefreshStatus();
    EXPECT_EQ(server.Requests().size(), kReads) << clock.Now() - start << " s";
  }
  clock.Advance(1);
  device.RefreshStatus();
  EXPECT_EQ(server.Requests().size(), 2 * kReads) << "the poll resumes 61 s after the round";
  ASSERT_EQ(host.Count("SendSP"), 2U);
  EXPECT_EQ(Stamp(host.Named("SendSP")[1].bytes),
            (std::vector<unsigned char>{0xF8, 0x07, 1, 1, 12, 1, 1}));
  EXPECT_EQ(device.Marker(), 0);
}

// Every descriptor the process may have is in use while it lives: the
// lowest free number becomes the soft limit.
class DescriptorsExhausted {
 public:
  DescriptorsExhausted() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    const int lowest_free = dup(0);
    close(lowest_free);
    rlimit limit = saved_;
    limit.rlim_cur = static_cast<rlim_t>(lowest_free);
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  ~DescriptorsExhausted() { setrlimit(RLIMIT_NOFILE, &saved_); }
  DescriptorsExhausted(const DescriptorsExhausted&) = delete;
  DescriptorsExhausted& operator=(const DescriptorsExhausted&) = delete;

 private:
  rlimit saved_{};
};

// A lasting reason why rounds cannot start is said once when it begins and
// once when rounds start again, never once a round.
TYPED_TEST_P(PollRoundKit, ALastingReasonRoundsCannotStartIsSaidOnceAndSoIsTheRecovery) {
  using Kit = TypeParam;
  const std::string type = Device<Kit>::Traits::kTypeName;
  fieldunitserver::FieldUnitServer server(ServerOptions<Kit>());
  const std::string unit = "127.0.0.1:" + std::to_string(server.port());
  struct Case {
    std::string name;
    std::string address;  // as a host may hand it over; empty: the server's
    bool exhausted;       // no descriptor left at all
    std::string line;
  };
  const Case cases[] = {
      {"a host name", "unit-7", false, type + " unit-7:"},
      {"an IPv6 address", "::1", false, type + " ::1:"},
      {"a name too long for the library", std::string(40, 'u'), false, type + " uuu"},
      {"no descriptor at all", "", true, type + " " + unit + ": no descriptor is free"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Device<Kit> device;
    device.Connect(server.port());
    if (!c.address.empty()) device.ip_address_ = c.address;
    testsupport::RecordingObserver observer;
    server.ClearRequests();

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    {
      std::optional<DescriptorsExhausted> exhausted;
      if (c.exhausted) exhausted.emplace();
      for (int round = 0; round < 3; ++round) EXPECT_EQ(device.RefreshStatus(), 0);
    }
    // The address never reaches libmodbus, which would complain of a long one.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const std::string failing = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Occurrences(failing, "\n"), 1U) << failing;
    EXPECT_EQ(failing.rfind(c.line, 0), 0U) << failing;
    EXPECT_NE(failing.find("rounds not run until"), std::string::npos) << failing;
    EXPECT_EQ(observer.Count("SendSP"), 0U);
    EXPECT_EQ(device.Marker(), 0);
    EXPECT_FALSE(device.HoldsContext());

    device.ip_address_ = "127.0.0.1";
    testing::internal::CaptureStdout();
    for (int round = 0; round < 3; ++round) EXPECT_EQ(device.RefreshStatus(), 0);
    const std::string working = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Occurrences(working, "rounds start again"), 1U) << working;
    EXPECT_EQ(Occurrences(working, type + " "), 1U) << working;
    EXPECT_EQ(observer.Count("SendSP"), 3U);
  }
}

TYPED_TEST_P(PollRoundKit, In2040TheAnalogReportPeriodHolds) {
  using Kit = TypeParam;
  const std::time_t in_2040 = LocalSecond(2040, 1, 1, 12, 0, 0);
  ASSERT_NE(in_2040, -1) << "time_t of " << sizeof(std::time_t) << " bytes cannot hold 2040";
  // The last second a signed 32-bit time_t holds.
  const std::time_t end_of_32_bits = 2'147'483'647;
  const struct {
    const char* name;
    std::time_t last_report;
    std::time_t now;
    bool reports;
  } cases[] = {
      {"2040: one period", in_2040 - 60, in_2040, false},
      {"2040: one second past", in_2040 - 61, in_2040, true},
      {"across 2038: one period", end_of_32_bits - 30, end_of_32_bits + 30, false},
      {"across 2038: one second past", end_of_32_bits - 30, end_of_32_bits + 31, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::FixedClock clock(c.now);
    Device<Kit> device;
    device.SetTimeSource(clock.Source());
    testsupport::RecordingObserver host;
    SMDVDevice::BAOSetting setting;
    setting.period_enabled = true;
    setting.period_minutes = 1;
    setting.last_report_time = static_cast<std::uint32_t>(c.last_report);
    device.bao_setting_map_["SIG000001"] = setting;

    EXPECT_EQ(device.CheckAOReport("SIG600011", "SIG000001", 1.0F), c.reports ? 1 : 0);

    EXPECT_EQ(host.Count("CheckAOReport"), c.reports ? 1U : 0U);
    EXPECT_EQ(device.bao_setting_map_["SIG000001"].last_report_time,
              static_cast<std::uint32_t>(c.reports ? c.now : c.last_report));
  }
}

REGISTER_TYPED_TEST_SUITE_P(PollRoundKit, In2040TheAnalogReportPeriodHolds,
                            CompleteRoundReadsTheMapOnOneFreshConnection,
                            DestroyingTheDeviceClosesAConnectionItHolds,
                            FailedRoundPublishesNothingKeepsEarlierBlocksAndRecovers,
                            EmptyAddressDoesNothing, HeldPollResumesOnlyOnceTheDataAreStale,
                            ADribblingUnitEndsTheRoundWithinTheBound,
                            In2040TheStampAndTheHeldPollResumeAfter61Seconds,
                            ALastingReasonRoundsCannotStartIsSaidOnceAndSoIsTheRecovery,
                            FailingRoundsSayOnceWhereAndWhyAndOnceWhenTheyComplete,
                            AFailureForAnotherReasonIsSaidOnceMore);

}  // namespace devicekit
