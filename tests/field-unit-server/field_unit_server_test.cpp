/*
 * Drives a real server over loopback TCP with libmodbus clients and checks both ends: what the
 * client receives and what the server records about requests and connections. A typical test
 * starts a server with fixed registers, asks it for its port, connects a client and reads. Faults
 * come in through the options or are switched on the running server, where they also reach
 * connections already open. Where the server may lag behind a client, the test first waits for a
 * request or connection count. Some tests also time the stop or compare the number of open
 * descriptors.
 */
#include "tools/field-unit-server/field_unit_server.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "tests/field-unit-server/modbus_client.h"
#include "tests/support/open_descriptors.h"

namespace fieldunitserver {
namespace {

using fieldunitserver_test::ModbusClient;
using fieldunitserver_test::ReadResult;
using std::chrono::milliseconds;
using testsupport::OpenDescriptors;
using namespace std::chrono_literals;

constexpr auto kWait = 5000ms;  // generous upper bound for things that should be quick
constexpr int kMostPerRead = MODBUS_MAX_READ_REGISTERS;

// Registers that count up would differ from the pattern as time passes, so tests that compare
// values start from these options.
Options Static() {
  Options o;
  o.changing = false;
  return o;
}

// Reads all registers in two requests, as many as one request may ask for
// first.
std::vector<std::uint16_t> ReadAll(ModbusClient& client) {
  // With 182 registers and 125 per request this reads 0..124, then 125..181. A failed read still
  // appends its zeros, because the client sizes the buffer beforehand, so later registers keep
  // their index. EXPECT is used since ASSERT can't return from a function with a result.
  std::vector<std::uint16_t> all;
  for (const auto& [start, count] :
       {std::pair{0, kMostPerRead}, std::pair{kMostPerRead, kRegisterCount - kMostPerRead}}) {
    const ReadResult r = client.Read(start, count);
    EXPECT_EQ(r.rc, count) << modbus_strerror(r.error);
    all.insert(all.end(), r.values.begin(), r.values.end());
  }
  return all;
}

// Unequal bytes make a swap of high and low byte visible. Each register puts its value and the
// swapped value into the set, so a size of twice the register count proves that none of them
// collide.
TEST(PatternRegister, BytesDistinctInEveryRegisterAndAcrossRegisters) {
  std::set<std::uint16_t> values;
  for (int n = 0; n < kRegisterCount; ++n) {
    const std::uint16_t v = PatternRegister(n);
    EXPECT_NE(v >> 8, v & 0xFF) << "register " << n;
    values.insert(v);
    values.insert(static_cast<std::uint16_t>((v & 0xFF) << 8 | v >> 8));  // byte-swapped
  }
  EXPECT_EQ(values.size(), 2u * kRegisterCount);  // no swapped value is a pattern value
  // Pins the pattern to a literal, as the other tests compare only with the function itself.
  EXPECT_EQ(PatternRegister(0), 0x01A0);
}

TEST(FieldUnitServer, ServesThePatternAndRecordsRequests) {
  FieldUnitServer server(Static());
  ASSERT_NE(server.port(), 0);
  ModbusClient a(server.port(), 1000ms, 7);
  ModbusClient b(server.port(), 1000ms, 9);
  ASSERT_EQ(a.Connect(), 0);
  const std::vector<std::uint16_t> all = ReadAll(a);
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kRegisterCount));
  for (int n = 0; n < kRegisterCount; ++n) {
    EXPECT_EQ(all[static_cast<std::size_t>(n)], PatternRegister(n)) << "register " << n;
  }
  // Connects only after the first client has read, so the connection numbers 1 and 2 are certain.
  ASSERT_EQ(b.Connect(), 0);
  EXPECT_EQ(b.Read(170, 12).rc, 12);

  ASSERT_TRUE(server.WaitForRequests(3, kWait));
  const std::vector<Request> requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  const struct {
    int connection, index, unit, start, count;
  } expected[] = {{1, 1, 7, 0, kMostPerRead},
                  {1, 2, 7, kMostPerRead, kRegisterCount - kMostPerRead},
                  {2, 1, 9, 170, 12}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(requests[i].connection, expected[i].connection);
    EXPECT_EQ(requests[i].index, expected[i].index);
    EXPECT_EQ(requests[i].unit, expected[i].unit);
    EXPECT_EQ(requests[i].function, MODBUS_FC_READ_HOLDING_REGISTERS);
    EXPECT_EQ(requests[i].start, expected[i].start);
    EXPECT_EQ(requests[i].count, expected[i].count);
  }
  // libmodbus numbers its requests, so two in a row on one connection carry different transaction
  // ids.
  EXPECT_NE(requests[0].transaction, requests[1].transaction);
  EXPECT_EQ(server.ConnectionsAccepted(), 2);
  EXPECT_EQ(server.ConnectionsOpen(), 2);
  server.ClearRequests();
  EXPECT_TRUE(server.Requests().empty());
  // Both clients are idle by now, so this must time out: the wait counts from the clear, not from
  // the server's start.
  EXPECT_FALSE(server.WaitForRequests(1, 20ms));
}

// The wait and the count work from a counter that goes on without the stored list, and clearing
// resets that counter too.
TEST(FieldUnitServer, WithoutARequestLogCountsRequestsAndKeepsNone) {
  Options options = Static();
  options.log_requests = false;
  FieldUnitServer server(options);
  ModbusClient client(server.port());
  ASSERT_EQ(client.Connect(), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(client.Read(0, 10).rc, 10);
  EXPECT_TRUE(server.WaitForRequests(3, kWait));
  EXPECT_EQ(server.RequestCount(), 3U);
  EXPECT_TRUE(server.Requests().empty());
  server.ClearRequests();
  EXPECT_EQ(server.RequestCount(), 0U);
}

// The whole range has to fit, not just its start: 57 + 125 = 182 is served, 58 + 125 = 183 is
// refused, and so is 181 with count 2. EMBXILADD is libmodbus's errno for an illegal data address.
TEST(FieldUnitServer, ReadsBeyondRegister181GetIllegalDataAddress) {
  FieldUnitServer server(Static());
  ModbusClient client(server.port());
  ASSERT_EQ(client.Connect(), 0);
  const struct {
    int start, count, error;
  } cases[] = {{181, 1, 0},
               {181, 2, EMBXILADD},
               {182, 1, EMBXILADD},
               {kRegisterCount - kMostPerRead, kMostPerRead, 0},
               {kRegisterCount - kMostPerRead + 1, kMostPerRead, EMBXILADD},
               {1000, 10, EMBXILADD}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + "+" + std::to_string(c.count));
    const ReadResult r = client.Read(c.start, c.count);
    EXPECT_EQ(r.rc, c.error == 0 ? c.count : -1);
    EXPECT_EQ(r.error, c.error) << modbus_strerror(r.error);
  }
  EXPECT_EQ(server.ConnectionsOpen(), 1);  // exceptions do not close the connection
}

// What the client should see at request 2. Exception and time-out are told apart by the expected
// errno; a close also ends the client's loop early.
enum class Outcome { kOk, kException, kTimeout, kClosed };

// Each case: two connections one after the other, three requests each
// (fewer after a close); the fault hits request 2 of each connection.
TEST(FieldUnitServer, RequestNumberedFaults) {
  Faults close_at;
  close_at.close_at_request = 2;
  Faults exception_at;
  exception_at.exception_at_request = 2;
  // Copies the exception fault, so only the code differs: the default shows up as EMBXSFAIL, this
  // one as EMBXSBUSY.
  Faults busy_at = exception_at;
  busy_at.exception_code = MODBUS_EXCEPTION_SLAVE_OR_SERVER_BUSY;
  Faults silent_at;
  silent_at.silent_at_request = 2;
  Faults delay_at;
  delay_at.delay_at_request = 2;
  delay_at.delay_ms_at_request = 150;
  Faults delay_all;
  delay_all.delay_ms = 60;
  const struct {
    const char* name;
    Faults faults;
    Outcome at_2;
    // 0 in a failing case leaves errno unchecked, as for the close, where it depends on how the
    // lost connection is noticed.
    int error;        // errno expected at request 2
    int min_ms_all;   // least time every request takes
    int min_ms_at_2;  // least time request 2 takes
  } cases[] = {
      {"close", close_at, Outcome::kClosed, 0, 0, 0},
      {"exception", exception_at, Outcome::kException, EMBXSFAIL, 0, 0},
      {"exception busy", busy_at, Outcome::kException, EMBXSBUSY, 0, 0},
      {"silent", silent_at, Outcome::kTimeout, ETIMEDOUT, 0, 0},
      {"delay at", delay_at, Outcome::kOk, 0, 0, 150},
      {"delay all", delay_all, Outcome::kOk, 0, 60, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FieldUnitServer server(Static());
    server.SetFaults(c.faults);
    std::vector<std::pair<int, int>> expected_requests;
    for (int connection = 1; connection <= 2; ++connection) {
      // 400 ms lies well above the longest delay of 150 ms, so delayed answers still arrive, while
      // the silent case costs only 0.4 s per connection.
      ModbusClient client(server.port(), 400ms);
      ASSERT_EQ(client.Connect(), 0);
      for (int index = 1; index <= 3; ++index) {
        SCOPED_TRACE("connection " + std::to_string(connection) + " request " +
                     std::to_string(index));
        // Noted before the read because silent and closing requests must be in the log as well.
        // The close case ends up with 4 entries, the others with 6.
        expected_requests.emplace_back(connection, index);
        const ReadResult r = client.Read(10, 4);
        // Request 3 has to succeed again on the same connection, so an exception or a silence must
        // not upset the requests after it.
        const Outcome want = index == 2 ? c.at_2 : Outcome::kOk;
        if (want == Outcome::kOk) {
          ASSERT_EQ(r.rc, 4) << modbus_strerror(r.error);
          EXPECT_EQ(r.values[0], PatternRegister(10));
        } else {
          EXPECT_EQ(r.rc, -1);
          if (c.error != 0) {
            EXPECT_EQ(r.error, c.error) << modbus_strerror(r.error);
          }
        }
        EXPECT_GE(r.elapsed.count(), index == 2 ? c.min_ms_at_2 : c.min_ms_all);
        if (want == Outcome::kClosed) {
          // The next client connects only once the server has dropped this connection.
          EXPECT_TRUE(server.WaitForConnectionsOpen(0, kWait));
          break;
        }
      }
    }
    ASSERT_TRUE(server.WaitForRequests(expected_requests.size(), kWait));
    const std::vector<Request> requests = server.Requests();
    ASSERT_EQ(requests.size(), expected_requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
      // Index 2 turning up on both connections shows that requests are numbered per connection, so
      // the fault strikes each of them.
      EXPECT_EQ(requests[i].connection, expected_requests[i].first);
      EXPECT_EQ(requests[i].index, expected_requests[i].second);
    }
  }
}

// The fault hits when address 100 lies in the range: 90 with count 10 stops at 99 and is served,
// 90 with count 11 reaches 100 and fails. One connection runs through all cases, as an exception
// leaves it open.
TEST(FieldUnitServer, ExceptionAtAddress) {
  Options options = Static();
  options.faults.exception_address = 100;
  FieldUnitServer server(options);
  ModbusClient client(server.port());
  ASSERT_EQ(client.Connect(), 0);
  const struct {
    int code, start, count, error;
  } cases[] = {
      {2, 0, 50, 0},
      {2, 90, 10, 0},
      {2, 90, 11, EMBXILADD},
      {2, 100, 1, EMBXILADD},
      {2, 101, 81, 0},
      {4, 100, 1, EMBXSFAIL},
      {4, 0, kMostPerRead, EMBXSFAIL},
      {4, 99, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + "+" + std::to_string(c.count) + " code " +
                 std::to_string(c.code));
    // Starting from the options keeps exception_address at 100; a fresh Faults would drop it when
    // set.
    Faults f = options.faults;
    f.exception_code_at_address = c.code;
    server.SetFaults(f);
    const ReadResult r = client.Read(c.start, c.count);
    EXPECT_EQ(r.rc, c.error == 0 ? c.count : -1);
    EXPECT_EQ(r.error, c.error) << modbus_strerror(r.error);
  }
}

// Refusing means not listening at all, so the client gets ECONNREFUSED instead of a connection
// that is closed later. The port must still be known and stay the same, because clients keep using
// it when listening resumes.
TEST(FieldUnitServer, RefuseConnectionsAndListenAgainOnTheSamePort) {
  Options options = Static();
  options.faults.refuse_connections = true;
  FieldUnitServer server(options);
  const std::uint16_t port = server.port();
  ASSERT_NE(port, 0);
  {
    ModbusClient refused(port);
    EXPECT_EQ(refused.Connect(), ECONNREFUSED);
  }
  server.SetFaults(Faults{});
  EXPECT_EQ(server.port(), port);
  ModbusClient open(port);
  ASSERT_EQ(open.Connect(), 0);
  EXPECT_EQ(open.Read(0, 1).rc, 1);

  Faults refuse;
  refuse.refuse_connections = true;
  // Switched on while a client is connected: only new connections are refused.
  server.SetFaults(refuse);
  {
    ModbusClient refused(port);
    EXPECT_EQ(refused.Connect(), ECONNREFUSED);
  }
  EXPECT_EQ(open.Read(0, 1).rc, 1);  // a connection already open stays open
  server.CloseConnections();
  // Checked without a wait, so the connections must be gone from the count when CloseConnections
  // returns.
  EXPECT_EQ(server.ConnectionsOpen(), 0);
  EXPECT_EQ(open.Read(0, 1).rc, -1);

  server.SetFaults(Faults{});
  ModbusClient again(port);
  ASSERT_EQ(again.Connect(), 0);
  EXPECT_EQ(again.Read(0, 1).rc, 1);
  // The two that got through; refused attempts never reach the server and aren't counted.
  EXPECT_EQ(server.ConnectionsAccepted(), 2);
}

// With a mismatch exception of 0 the wrong unit gets no answer, and the client runs into its 300
// ms time-out. With a code set it gets that exception at once.
TEST(FieldUnitServer, UnitId) {
  const struct {
    int mismatch_exception, client_unit, error;
  } cases[] = {{0, 5, 0}, {0, 6, ETIMEDOUT}, {MODBUS_EXCEPTION_GATEWAY_TARGET, 6, EMBXGTAR}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.client_unit) + " " + std::to_string(c.mismatch_exception));
    Options options = Static();
    options.unit_id = 5;
    options.unit_mismatch_exception = c.mismatch_exception;
    FieldUnitServer server(options);
    ModbusClient client(server.port(), 300ms, c.client_unit);
    ASSERT_EQ(client.Connect(), 0);
    const ReadResult r = client.Read(0, 2);
    EXPECT_EQ(r.error, c.error) << modbus_strerror(r.error);
    ASSERT_TRUE(server.WaitForRequests(1, kWait));
    EXPECT_EQ(server.Requests()[0].unit, c.client_unit);  // recorded all the same
  }
}

TEST(FieldUnitServer, SeveralClientsAtOnce) {
  FieldUnitServer server(Static());
  constexpr int kClients = 8;
  constexpr int kReads = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kClients; ++t) {
    // An ASSERT that fails in here leaves only this lambda, so the thread still ends and can be
    // joined.
    threads.emplace_back([&server, t] {
      ModbusClient client(server.port());
      ASSERT_EQ(client.Connect(), 0);
      for (int i = 0; i < kReads; ++i) {
        // The highest start is 7 * 20 + 24 = 164, and 164 + 12 = 176 stays within the 182
        // registers. Threads at the same step read different ranges, so an answer sent to the
        // wrong client would show.
        const int start = (t * 20 + i) % 170;
        const ReadResult r = client.Read(start, 12);
        ASSERT_EQ(r.rc, 12) << modbus_strerror(r.error);
        EXPECT_EQ(r.values[11], PatternRegister(start + 11));
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(server.ConnectionsAccepted(), kClients);
  // Read without a wait: every client has its answers, so this relies on a request being logged
  // before it is answered.
  const std::vector<Request> requests = server.Requests();
  ASSERT_EQ(requests.size(), static_cast<std::size_t>(kClients * kReads));
  // Entries of different connections may interleave, but within one the index must rise by 1. A
  // connection not seen yet starts at 0 in the map, which makes its first expected index 1.
  std::map<int, int> last_index;
  for (const Request& r : requests) {
    EXPECT_EQ(r.index, last_index[r.connection] + 1) << "connection " << r.connection;
    last_index[r.connection] = r.index;
  }
  EXPECT_EQ(last_index.size(), static_cast<std::size_t>(kClients));
}

TEST(FieldUnitServer, MaxConnections) {
  Options options = Static();
  options.max_connections = 2;
  FieldUnitServer server(options);
  ModbusClient a(server.port()), b(server.port()), c(server.port());
  ASSERT_EQ(a.Connect(), 0);
  ASSERT_EQ(b.Connect(), 0);
  // Connect can return while a connection still sits in the backlog. Waiting until the server
  // holds both ensures that the third is the one over the limit.
  ASSERT_TRUE(server.WaitForConnectionsOpen(2, kWait));
  ASSERT_EQ(c.Connect(), 0);       // the TCP handshake completes in the backlog ...
  EXPECT_EQ(c.Read(0, 1).rc, -1);  // ... then the server closes it
  EXPECT_EQ(server.ConnectionsRejected(), 1);
  EXPECT_EQ(server.ConnectionsAccepted(), 2);
  EXPECT_EQ(a.Read(0, 1).rc, 1);
}

TEST(FieldUnitServer, RegistersReadAndWritten) {
  FieldUnitServer server(Static());
  ModbusClient client(server.port());
  ASSERT_EQ(client.Connect(), 0);
  // Set directly, not by a client, so it adds no request to the log: the read is entry 0 and the
  // write entry 1.
  server.SetRegister(11, 0xBEEF);
  EXPECT_EQ(client.Read(11, 1).values[0], 0xBEEF);
  ASSERT_EQ(modbus_write_register(client.get(), 10, 0x1234), 1);
  EXPECT_EQ(server.Register(10), 0x1234);
  // The neighbour above the two changed registers still has its pattern value.
  EXPECT_EQ(server.Registers()[12], PatternRegister(12));
  EXPECT_THROW(server.SetRegister(kRegisterCount, 0), std::out_of_range);
  EXPECT_THROW(server.Register(-1), std::out_of_range);
  ASSERT_TRUE(server.WaitForRequests(2, kWait));
  EXPECT_EQ(server.Requests()[1].function, MODBUS_FC_WRITE_SINGLE_REGISTER);
  EXPECT_EQ(server.Requests()[1].count, 1);
}

TEST(FieldUnitServer, ChangingRegistersCountUpOnceASecond) {
  Options options;
  options.changing = true;
  FieldUnitServer server(options);
  ModbusClient client(server.port());
  ASSERT_EQ(client.Connect(), 0);
  const std::vector<std::uint16_t> before = ReadAll(client);
  // A little over one period, so at least one tick falls in between, and a second one may; hence
  // the step of 1 or 2 below.
  std::this_thread::sleep_for(1100ms);
  const std::vector<std::uint16_t> after = ReadAll(client);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t n = 0; n < after.size(); ++n) {
    // The cast keeps the step right across a wrap: from 0xFFFF to 0 the difference is -65535,
    // which becomes 1.
    const int step = static_cast<std::uint16_t>(after[n] - before[n]);
    if (n == 0 || n == 1 || n == 181) {
      EXPECT_TRUE(step == 1 || step == 2) << "register " << n << " step " << step;
    } else {
      EXPECT_EQ(step, 0) << "register " << n;
    }
  }
  const auto t0 = std::chrono::steady_clock::now();
  server.Stop();
  // Bounds on stopping, far below the waits a stuck thread would show, and
  // generous for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5000ms);
}

// Stops the server with three kinds of connection open: one that never sent a request, one whose
// request is left unanswered, and one whose answer is held back by a long delay. All must be
// closed at once.
TEST(FieldUnitServer, StopWithClientsConnectedIsPromptAndLeavesNoFd) {
  // Taken before the server exists and compared after the block, when server and clients are
  // destroyed.
  const std::size_t fds_before = OpenDescriptors();
  {
    Options options = Static();
    options.changing = true;
    options.faults.silent_at_request = 1;  // one client waits for an answer
    auto server = std::make_unique<FieldUnitServer>(options);
    ModbusClient idle(server->port());
    ModbusClient waiting(server->port(), 10000ms);
    ModbusClient delayed(server->port(), 10000ms);
    ASSERT_EQ(idle.Connect(), 0);
    ASSERT_EQ(waiting.Connect(), 0);
    ASSERT_EQ(delayed.Connect(), 0);
    // The read blocks until the server closes the connection, so it needs its own thread.
    std::thread waiter([&] { EXPECT_EQ(waiting.Read(0, 1).rc, -1); });
    // The silent fault must have caught this request before the faults are replaced, or the client
    // could get the delay instead.
    ASSERT_TRUE(server->WaitForRequests(1, kWait));
    Faults delay;
    // Longer than the 8 s bound below, so waiting out the delay would fail the test.
    delay.delay_ms = 10000;
    server->SetFaults(delay);
    std::thread delayer([&] { EXPECT_EQ(delayed.Read(0, 1).rc, -1); });
    ASSERT_TRUE(server->WaitForRequests(2, kWait));

    const auto t0 = std::chrono::steady_clock::now();
    server->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5000ms);
    EXPECT_EQ(server->ConnectionsOpen(), 0);
    server->Stop();  // idempotent
    waiter.join();
    delayer.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0,
              8000ms);  // clients saw the close, not their time-out
  }
  EXPECT_EQ(OpenDescriptors(), fds_before);
}

// On the caller's loop, as the program runs it: Stop from a handler closes
// an open connection and ends all of the server's work, so the loop runs out.
TEST(FieldUnitServer, OnTheCallersLoopStopFromAHandlerLetsTheLoopRunOut) {
  boost::asio::io_context io;
  Options options = Static();
  options.changing = true;  // a ticker's timer too
  FieldUnitServer server(io, options);
  // Started after the server is built, since run() returns at once when the loop has no work.
  std::future<void> loop = std::async(std::launch::async, [&io] { io.run(); });
  ModbusClient client(server.port());
  ASSERT_EQ(client.Connect(), 0);
  ASSERT_EQ(client.Read(0, 1).rc, 1);
  // Posted so that Stop runs on the loop's own thread, between other handlers, where waiting for
  // that loop to finish would never end.
  boost::asio::post(io, [&server] { server.Stop(); });
  const bool ran_out = loop.wait_for(kWait) == std::future_status::ready;
  // The future from std::async waits for its thread when destroyed, so a loop left running would
  // hang the test here.
  if (!ran_out) io.stop();  // so that the test ends either way
  EXPECT_TRUE(ran_out);
  EXPECT_EQ(server.ConnectionsOpen(), 0);
  EXPECT_EQ(client.Read(0, 1).rc, -1);
}

TEST(FieldUnitServer, ClosedConnectionsAreReaped) {
  FieldUnitServer server(Static());
  // The baseline includes the server's own descriptors, so any growth afterwards comes from
  // connections.
  const std::size_t fds_with_server = OpenDescriptors();
  for (int i = 0; i < 20; ++i) {
    ModbusClient client(server.port());
    ASSERT_EQ(client.Connect(), 0);
    ASSERT_EQ(client.Read(0, 1).rc, 1);
  }
  // The server learns of a client's close only after the client is gone, so the count has to
  // settle before descriptors are compared.
  ASSERT_TRUE(server.WaitForConnectionsOpen(0, kWait));
  EXPECT_EQ(OpenDescriptors(), fds_with_server);
  EXPECT_EQ(server.ConnectionsAccepted(), 20);
}

TEST(FieldUnitServer, ConstructorRejectsBadOptions) {
  // Holds a port for the whole test, so the options below that name it must collide.
  FieldUnitServer taken(Static());
  Options bad_address = Static();
  bad_address.bind = "127.0.0.300";
  Options port_taken = Static();
  port_taken.port = taken.port();
  Options no_connections = Static();
  no_connections.max_connections = 0;
  Options bad_code = Static();
  bad_code.faults.exception_code = 0;
  EXPECT_THROW(FieldUnitServer{bad_address}, std::invalid_argument);
  EXPECT_THROW(FieldUnitServer{no_connections}, std::invalid_argument);
  EXPECT_THROW(FieldUnitServer{bad_code}, std::invalid_argument);
  // Caught by hand because code and text matter too: the message must name the port.
  try {
    FieldUnitServer second(port_taken);
    ADD_FAILURE() << "bound a port in use";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::address_in_use);
    EXPECT_NE(std::string(e.what()).find(std::to_string(taken.port())), std::string::npos)
        << e.what();
  }
  // Faults set later go through the same check as those given to the constructor.
  EXPECT_THROW(taken.SetFaults(bad_code.faults), std::invalid_argument);
}

// Not a benchmark: prints the loopback round trip for the record.
TEST(FieldUnitServer, RequestFaultsCanHitOneConnectionOnly) {
  Options options = Static();
  options.faults.close_at_request = 1;
  options.faults.only_connection = 2;
  FieldUnitServer server(options);
  // The clients come one after the other, so the loop counter equals the server's connection
  // number.
  for (int connection = 1; connection <= 3; ++connection) {
    SCOPED_TRACE(connection);
    ModbusClient client(server.port());
    ASSERT_EQ(client.Connect(), 0);
    EXPECT_EQ(client.Read(0, 4).rc, connection == 2 ? -1 : 4);
  }
  // Connection 2 counts as accepted too: its fault strikes at the first request, not at the
  // connect.
  EXPECT_EQ(server.ConnectionsAccepted(), 3);
}

}  // namespace
}  // namespace fieldunitserver
