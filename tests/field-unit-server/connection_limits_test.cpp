// The simulator serves a thousand connections at once, each answer with its
// own delay, with descriptors above FD_SETSIZE among them, and holds two
// thousand idle ones on a few threads, and answered ones hold no more
// descriptors than idle ones; connections that stay silent, or send a
// request too slowly, are closed and free their place.
#include <gtest/gtest.h>
#include <modbus.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "tests/field-unit-server/modbus_client.h"
#include "tests/field-unit-server/raw_connection.h"
#include "tools/field-unit-server/field_unit_server.h"
#include "tools/field-unit-server/frame_reader.h"
#include "tools/field-unit-server/modbus_frame.h"

namespace fieldunitserver {
namespace {

using namespace std::chrono_literals;
using fieldunitserver_test::RawConnection;

// Raises this process's soft descriptor limit to `want`; false when the
// hard limit is lower.
bool AllowDescriptors(rlim_t want) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < want) return false;
  if (limit.rlim_cur < want) {
    limit.rlim_cur = want;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  }
  return true;
}

// Raises the soft descriptor limit as far as the hard limit goes; the limit
// then in force.
rlim_t MostDescriptors() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur < limit.rlim_max) {
    const rlim_t before = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return before;
  }
  return limit.rlim_cur;
}

std::size_t ThreadCount() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

TEST(FieldUnitServer, HoldsTwoThousandIdleConnectionsOnAFewThreads) {
  constexpr int kIdleClients = 2000;
  // Both ends of every connection live in this process.
  const rlim_t allowed = MostDescriptors();
  if (allowed < rlim_t{2 * kIdleClients + 100}) {
    GTEST_SKIP() << "the descriptor limit is " << allowed << ", and " << 2 * kIdleClients + 100
                 << " are needed";
  }
  const std::size_t threads_before = ThreadCount();
  Options options;
  options.changing = false;
  options.max_connections = kIdleClients + 1;
  options.idle_limit = 30s;  // longer than the test holds them
  FieldUnitServer server(options);
  // libmodbus waits with select(): its socket is made first, below
  // FD_SETSIZE.
  fieldunitserver_test::ModbusClient control(server.port(), 5s);
  ASSERT_EQ(control.Connect(), 0);

  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < kIdleClients; ++i) {
    idle.push_back(std::make_unique<RawConnection>(server.port()));
    ASSERT_TRUE(idle.back()->connected()) << "connection " << i + 1;
  }
  ASSERT_TRUE(server.WaitForConnectionsOpen(kIdleClients + 1, 20s));
  EXPECT_LE(ThreadCount(), threads_before + kOwnThreads + 2);

  // Within the idle limit, while every one is held.
  const fieldunitserver_test::ReadResult r = control.Read(7, 3);
  ASSERT_EQ(r.rc, 3) << modbus_strerror(r.error);
  EXPECT_EQ(r.values[2], PatternRegister(9));
  EXPECT_EQ(server.ConnectionsOpen(), kIdleClients + 1);
  EXPECT_EQ(server.ConnectionsRejected(), 0);
}

TEST(FieldUnitServer, AThousandConnectionsAtOnceEachWithItsDelay) {
  constexpr int kConnections = 1000;
  constexpr int kDelayMs = 300;
  // Both ends of every connection live in this process.
  if (!AllowDescriptors(2 * kConnections + 200)) GTEST_SKIP() << "descriptor limit too low";
  Options options;
  options.changing = false;
  options.faults.delay_ms = kDelayMs;
  FieldUnitServer server(options);

  std::vector<std::unique_ptr<RawConnection>> clients;
  for (int i = 0; i < kConnections; ++i) {
    clients.push_back(std::make_unique<RawConnection>(server.port()));
    ASSERT_TRUE(clients.back()->connected()) << "connection " << i + 1;
  }
  ASSERT_TRUE(server.WaitForConnectionsOpen(kConnections, 30s));
  EXPECT_EQ(server.ConnectionsRejected(), 0);

  // Every request is in flight before any answer is due. Answered one after
  // another, the last would come 300 s after the first request; answered at
  // once, all come within a second or two. The bound tells the two apart.
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kConnections; ++i) {
    ASSERT_TRUE(
        clients[static_cast<std::size_t>(i)]->SendRead(static_cast<std::uint16_t>(i), i % 182));
  }
  for (int i = 0; i < kConnections; ++i) {
    SCOPED_TRACE(i);
    const RawConnection::Answer a = clients[static_cast<std::size_t>(i)]->Receive(10s);
    ASSERT_EQ(a.bytes.size(), 11u);
    EXPECT_EQ(a.bytes[0] << 8 | a.bytes[1], i);
    EXPECT_EQ(a.bytes[9] << 8 | a.bytes[10], PatternRegister(i % 182));
    EXPECT_GE(a.elapsed.count(), kDelayMs);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 30s);
  EXPECT_EQ(server.ConnectionsAccepted(), kConnections);
}

// The answer to a read of register `address` by unit 1, transaction `t`.
std::vector<std::uint8_t> ReadAnswer(std::uint16_t t, int address) {
  const std::uint16_t v = PatternRegister(address);
  return {static_cast<std::uint8_t>(t >> 8), static_cast<std::uint8_t>(t), 0, 0, 0, 5, 1, 3, 2,
          static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

std::size_t DescriptorCount() {
  const std::filesystem::directory_iterator fds("/proc/self/fd");
  return static_cast<std::size_t>(std::distance(begin(fds), end(fds)));
}

// What catches libmodbus's answers is the server's, kept from answer to
// answer, not each connection's: served connections hold their socket and
// nothing more, so as many can be open as idle ones.
TEST(FieldUnitServer, AnsweredConnectionsHoldOnlyTheirSockets) {
  constexpr int kClients = 50;
  Options options;
  options.changing = false;
  FieldUnitServer server(options);
  const std::size_t before = DescriptorCount();
  std::vector<std::unique_ptr<RawConnection>> clients;
  for (std::uint16_t t = 1; t <= kClients; ++t) {
    clients.push_back(std::make_unique<RawConnection>(server.port()));
    ASSERT_TRUE(clients.back()->connected()) << "client " << t;
    for (std::uint16_t again = 0; again < 2; ++again) {
      ASSERT_EQ(clients.back()->ReadRegister(t, t).bytes, ReadAnswer(t, t)) << "client " << t;
    }
  }
  ASSERT_TRUE(server.WaitForConnectionsOpen(kClients, 5s));
  // Both ends of each connection: one answer at a time needs no more
  // catchers than the server starts with.
  EXPECT_EQ(DescriptorCount(), before + 2 * kClients);
}

TEST(FieldUnitServer, SilentConnectionsAreClosedAfterTheIdleLimit) {
  constexpr auto kIdle = 500ms;
  Options options;
  options.changing = false;
  options.max_connections = 2;
  options.idle_limit = kIdle;
  FieldUnitServer server(options);

  const auto t0 = std::chrono::steady_clock::now();
  RawConnection silent(server.port());
  RawConnection busy(server.port());
  ASSERT_TRUE(silent.connected() && busy.connected());
  ASSERT_TRUE(server.WaitForConnectionsOpen(2, 5s));
  {
    RawConnection shut_out(server.port());  // over max_connections while both are open
    EXPECT_TRUE(shut_out.WaitClosed(5s));
  }
  // A request every third of the limit keeps a connection open for longer
  // than the limit.
  for (std::uint16_t t = 1; t <= 6; ++t) {
    ASSERT_EQ(busy.ReadRegister(t, t).bytes, ReadAnswer(t, t)) << "request " << t;
    std::this_thread::sleep_for(kIdle / 3);
  }
  ASSERT_TRUE(silent.WaitClosed(5s));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, kIdle);
  RawConnection next(server.port());  // takes the place the silent one freed
  EXPECT_EQ(next.ReadRegister(7, 7).bytes, ReadAnswer(7, 7));
  EXPECT_EQ(server.ConnectionsRejected(), 1);
  EXPECT_EQ(server.ConnectionsAccepted(), 3);
}

// The idle limit bounds the whole request, and a pause inside one the byte
// time-out: bytes that each come in time hold the connection no longer
// than silence does.
TEST(FieldUnitServer, ARequestThatComesTooSlowlyEndsTheConnection) {
  const struct {
    const char* name;
    std::chrono::milliseconds gap;  // before each byte sent
    std::size_t bytes;              // of a 12-byte read request
    std::chrono::milliseconds idle_limit;
    bool answered;
  } cases[] = {
      {"whole within the limit", 5ms, 12, 2000ms, true},
      {"each byte in time, the whole too late", 40ms, 12, 200ms, false},
      {"a pause longer than the byte time-out", 0ms, 8, 60000ms, false},
  };
  const std::vector<std::uint8_t> request = {0, 7, 0, 0, 0, 6, 1, 3, 0, 7, 0, 1};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Options options;
    options.changing = false;
    options.idle_limit = c.idle_limit;
    FieldUnitServer server(options);
    RawConnection client(server.port());
    ASSERT_TRUE(client.connected());
    const auto t0 = std::chrono::steady_clock::now();
    bool sent = true;
    for (std::size_t i = 0; i < c.bytes && sent; ++i) {
      std::this_thread::sleep_for(c.gap);  // the client's pace is what is tested
      sent = client.Send({request[i]});
    }
    if (c.answered) {
      EXPECT_EQ(client.Receive().bytes, ReadAnswer(7, 7));
      continue;
    }
    EXPECT_TRUE(client.WaitClosed(5s));
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(took, std::min<std::chrono::milliseconds>(c.idle_limit, kRequestByteTimeout));
    EXPECT_LT(took, 12 * c.gap + kRequestByteTimeout + 2s);
  }
}

// The limit counts only the wait for a request: an answer that a delay fault
// holds back for longer still goes out, and the connection stays open.
TEST(FieldUnitServer, AnAnswerDelayedPastTheIdleLimitGoesOut) {
  Options options;
  options.changing = false;
  options.idle_limit = 200ms;
  options.faults.delay_ms = 500;
  FieldUnitServer server(options);
  RawConnection client(server.port());
  ASSERT_TRUE(client.connected());
  for (std::uint16_t t = 1; t <= 2; ++t) {
    const RawConnection::Answer a = client.ReadRegister(t, 0);
    EXPECT_EQ(a.bytes, ReadAnswer(t, 0)) << "request " << t;
    EXPECT_GE(a.elapsed, 500ms);
  }
}

// Clients that drip a long request one byte every 0.4 s are never silent;
// they once held every place for good. The idle limit bounds the whole
// request: they are closed at the limit, and a control client that keeps
// trying is served within it.
TEST(FieldUnitServer, DrippingClientsDoNotKeepAControlClientOut) {
  constexpr int kDrippers = 2000;
  constexpr auto kIdle = 3000ms;
  constexpr auto kDrip = 400ms;  // within the byte time-out
  Options options;
  options.changing = false;
  options.idle_limit = kIdle;
  if (!AllowDescriptors(static_cast<rlim_t>(kDrippers + options.max_connections + 200))) {
    GTEST_SKIP() << "descriptor limit too low";
  }
  FieldUnitServer server(options);

  // The longest request, a write of the most registers: 104 s at this pace.
  constexpr std::uint8_t kMaxWrite = MODBUS_MAX_WRITE_REGISTERS;
  std::vector<std::uint8_t> request = {0,  1, 0, 0, 0,         kMaxLengthField, 1,
                                       16, 0, 0, 0, kMaxWrite, 2 * kMaxWrite};
  request.resize(kMaxAduLength, 0);
  std::vector<std::unique_ptr<RawConnection>> drippers;
  for (int i = 0; i < kDrippers; ++i) {
    drippers.push_back(std::make_unique<RawConnection>(server.port()));
    ASSERT_TRUE(drippers.back()->connected()) << "dripper " << i + 1;
  }
  // Bounded, and generous: under an emulator on a busy machine the accepts
  // take long.
  ASSERT_TRUE(server.WaitForConnectionsOpen(options.max_connections, 90s));
  const auto full = std::chrono::steady_clock::now();

  std::atomic<bool> done{false};
  std::thread drip([&] {
    std::vector<bool> gone(drippers.size(), false);
    // Bounded: long enough for the test, shorter than any request.
    for (std::size_t at = 0; at < request.size() && !done; ++at) {
      for (std::size_t i = 0; i < drippers.size(); ++i) {
        if (!gone[i]) gone[i] = !drippers[i]->Send({request[at]});
      }
      std::this_thread::sleep_for(kDrip);  // the pace under test
    }
  });

  bool served = false;
  auto served_at = full;
  // Bounded in count and time; a rejected attempt ends at once.
  for (std::uint16_t t = 1; t <= 1000 && !served; ++t) {
    if (std::chrono::steady_clock::now() - full > kIdle + 10s) break;
    RawConnection control(server.port());
    served = control.connected() && control.ReadRegister(t, 7).bytes.size() == 11;
    served_at = std::chrono::steady_clock::now();
    if (!served) std::this_thread::sleep_for(50ms);  // pacing of the retries
  }
  done = true;
  drip.join();
  ASSERT_TRUE(served);
  // The drippers' time began before `full`; the margin is for reaping.
  EXPECT_LT(served_at - full, kIdle + 2s);
  EXPECT_GE(server.ConnectionsRejected(), kDrippers - options.max_connections);
  for (std::size_t i = 0; i < drippers.size(); ++i) {
    EXPECT_TRUE(drippers[i]->WaitClosed(5s)) << "dripper " << i + 1;
  }
}

}  // namespace
}  // namespace fieldunitserver
