/*
 * Checks how a request, the configured faults and the server options combine into one decision:
 * close, stay silent, or answer with a delay, an exception code and a dribble gap. No server or
 * socket takes part; the decision function is called directly. The first test runs a table of
 * single decisions, the second asks for 10000 connection numbers and compares the result with the
 * separate query for drawn connections. Expected decisions start from a default one, so a field
 * that a row doesn't name is expected at its default.
 */
#include "tools/field-unit-server/fault_policy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace fieldunitserver {

// GoogleTest finds this by argument-dependent lookup when an EXPECT_EQ on decisions fails, so it
// has to stay outside the unnamed namespace below.
void PrintTo(const FaultDecision& d, std::ostream* out) {
  *out << "action " << static_cast<int>(d.action) << " delay " << d.delay.count() << " exception "
       << d.exception << " dribble " << d.dribble_gap.count();
}

namespace {

using std::chrono::milliseconds;
using Action = FaultDecision::Action;

// A read of holding registers 0..9 by unit 1: request `index` on `connection`.
Request Read(int connection, int index, int start = 0, int count = 10, int function = 3) {
  // Function 6 makes this a single write and function 4 a read of input registers. Fields not set
  // here keep their defaults.
  Request r;
  r.connection = connection;
  r.index = index;
  r.unit = 1;
  r.function = function;
  r.start = start;
  r.count = count;
  return r;
}

// The action stays at its default. Answer(50, 11) stands for exception 11 sent after 50 ms.
FaultDecision Answer(int delay_ms = 0, int exception = 0, int dribble_ms = 0) {
  FaultDecision d;
  d.delay = milliseconds(delay_ms);
  d.exception = exception;
  d.dribble_gap = milliseconds(dribble_ms);
  return d;
}

// For a close or an ignored request, where delay, exception and gap are expected at their defaults
// even if the faults set them.
FaultDecision Just(Action action) {
  FaultDecision d;
  d.action = action;
  return d;
}

// The address rows pin down the range check: 95 with count 10 reaches 104 and hits address 100,
// while 90 with count 10 ends at 99 and misses it.
TEST(DecideFaults, Table) {
  const struct {
    const char* name;
    // Changes a default Faults, so a row shows only what differs. The codes 4 and 2 that some rows
    // expect are set by no row: they are the defaults for a request fault and an address fault.
    std::function<void(Faults&)> faults;
    int unit_id;                  // Options::unit_id
    int unit_mismatch_exception;  // Options::unit_mismatch_exception
    Request request;
    FaultDecision want;
  } cases[] = {
      {"no fault", [](Faults&) {}, -1, 0, Read(1, 1), Answer()},
      {"close at 2, request 1", [](Faults& f) { f.close_at_request = 2; }, -1, 0, Read(1, 1),
       Answer()},
      {"close at 2, request 2", [](Faults& f) { f.close_at_request = 2; }, -1, 0, Read(1, 2),
       Just(Action::kClose)},
      {"close beats silent, delay and exception",
       [](Faults& f) {
         // All three strike request 2, so only their precedence decides, and the 50 ms delay must
         // not show up in a close.
         f.close_at_request = f.silent_at_request = f.exception_at_request = 2;
         f.delay_ms = 50;
       },
       -1, 0, Read(1, 2), Just(Action::kClose)},
      {"silent beats a unit mismatch exception", [](Faults& f) { f.silent_at_request = 1; }, 5, 11,
       Read(1, 1), Just(Action::kIgnore)},
      {"another unit is not answered", [](Faults& f) { f.delay_ms = 50; }, 5, 0, Read(1, 1),
       Just(Action::kIgnore)},
      {"another unit gets the mismatch exception, delayed",
       [](Faults& f) {
         // Both the unit mismatch (11) and the request fault (default 4) apply; 11 wins, and the
         // general delay is kept.
         f.delay_ms = 50;
         f.exception_at_request = 1;
       },
       5, 11, Read(1, 1), Answer(50, 11)},
      {"the configured unit is answered", [](Faults&) {}, 1, 11, Read(1, 1), Answer()},
      {"exception at the request beats the address",
       [](Faults& f) {
         // Address 5 lies inside the read of 0..9, so both exceptions apply and the request's code
         // 6 wins over the address code.
         f.exception_at_request = 1;
         f.exception_code = 6;
         f.exception_address = 5;
       },
       -1, 0, Read(1, 1), Answer(0, 6)},
      {"exception always beats the request's and the address's, on any connection",
       [](Faults& f) {
         // Connection 9 is not connection 2, yet code 11 and the 10 ms still apply: neither is
         // bound by only_connection.
         f.exception_always = 11;
         f.exception_at_request = 7;
         f.exception_address = 5;
         f.only_connection = 2;
         f.delay_ms = 10;
       },
       -1, 0, Read(9, 7), Answer(10, 11)},
      {"exception always answers a write too, and loses to a close",
       [](Faults& f) {
         f.exception_always = 4;
         f.close_at_request = 2;
       },
       -1, 0, Read(1, 1, 100, 1, 6), Answer(0, 4)},
      {"address covered by a read of holding registers",
       [](Faults& f) { f.exception_address = 100; }, -1, 0, Read(1, 1, 95, 10), Answer(0, 2)},
      {"address covered by a read of input registers", [](Faults& f) { f.exception_address = 100; },
       -1, 0, Read(1, 1, 100, 1, 4), Answer(0, 2)},
      {"address just past the range", [](Faults& f) { f.exception_address = 100; }, -1, 0,
       Read(1, 1, 90, 10), Answer()},
      {"address written, not read", [](Faults& f) { f.exception_address = 100; }, -1, 0,
       Read(1, 1, 100, 1, 6), Answer()},
      {"delays add up at their request",
       [](Faults& f) {
         // 10 ms for every answer plus 30 ms for request 2 gives 40.
         f.delay_ms = 10;
         f.delay_at_request = 2;
         f.delay_ms_at_request = 30;
       },
       -1, 0, Read(1, 2), Answer(40)},
      {"only the delay of every answer elsewhere",
       [](Faults& f) {
         f.delay_ms = 10;
         f.delay_at_request = 1;
         f.delay_ms_at_request = 30;
       },
       -1, 0, Read(1, 2), Answer(10)},
      {"dribble every answer", [](Faults& f) { f.dribble_gap_ms = 400; }, -1, 0, Read(1, 7),
       Answer(0, 0, 400)},
      {"dribble one answer, another request",
       [](Faults& f) {
         f.dribble_gap_ms = 400;
         f.dribble_at_request = 3;
       },
       -1, 0, Read(1, 2), Answer()},
      {"dribble one answer, that request, an exception",
       [](Faults& f) {
         f.dribble_gap_ms = 400;
         f.dribble_at_request = 3;
         f.exception_at_request = 3;
       },
       -1, 0, Read(1, 3), Answer(0, 4, 400)},
      {"only connection 2: connection 1 keeps the delay and the address fault",
       [](Faults& f) {
         // Close, silence, exception, extra delay and dribble are held back from connection 1.
         // What remains is the general 10 ms and the address fault with its default code 2.
         f.only_connection = 2;
         f.close_at_request = f.silent_at_request = f.exception_at_request = 1;
         f.delay_at_request = 1;
         f.delay_ms_at_request = 30;
         f.delay_ms = 10;
         f.dribble_gap_ms = 400;
         f.exception_address = 5;
       },
       -1, 0, Read(1, 1), Answer(10, 2)},
      {"only connection 2: connection 2 gets its faults",
       [](Faults& f) {
         f.only_connection = 2;
         f.exception_at_request = 1;
         f.dribble_gap_ms = 400;
       },
       -1, 0, Read(2, 1), Answer(0, 4, 400)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Options options;
    options.unit_id = c.unit_id;
    options.unit_mismatch_exception = c.unit_mismatch_exception;
    Faults faults;
    c.faults(faults);
    EXPECT_EQ(DecideFaults(c.request, faults, options), c.want);
  }
}

// A share of the connections, drawn from a seed, gets the request faults,
// each drawn connection one of those given.
TEST(DecideFaults, ShareOfConnections) {
  constexpr int kConnections = 10000;
  const struct {
    int share;
    std::uint64_t seed;
    // 37% of 10000 is 3700; 300 either way is about six standard deviations of an independent
    // draw. Shares 0 and 100 leave no room at all.
    int least, most;  // drawn connections
  } cases[] = {{0, 1, 0, 0}, {37, 1, 3400, 4000}, {37, 2, 3400, 4000}, {100, 1, 10000, 10000}};
  // Indexes 1 and 2 are used below as the two 37% cases, so the order of the cases matters.
  std::vector<std::vector<bool>> drawn_by_case;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.share) + "% seed " + std::to_string(c.seed));
    Faults f;
    f.fault_share_percent = c.share;
    f.fault_seed = c.seed;
    // Both faults name request 3. In the table a close beats an exception, but with a share set
    // each drawn connection gets one of the two.
    f.close_at_request = 3;
    f.exception_at_request = 3;
    int drawn = 0, closed = 0, excepted = 0;
    std::vector<bool> drawn_set;
    for (int connection = 1; connection <= kConnections; ++connection) {
      const FaultDecision d = DecideFaults(Read(connection, 3), f, Options{});
      const bool faulted = d.action == Action::kClose || d.exception != 0;
      EXPECT_EQ(faulted, DrawnForFaults(f, connection)) << connection;
      drawn += faulted ? 1 : 0;
      closed += d.action == Action::kClose ? 1 : 0;
      excepted += d.exception != 0 ? 1 : 0;
      drawn_set.push_back(faulted);
    }
    EXPECT_GE(drawn, c.least);
    EXPECT_LE(drawn, c.most);
    if (c.share > 0 && c.share < 100) {  // both faults occur, one at a time
      EXPECT_GT(closed, drawn / 3);
      EXPECT_GT(excepted, drawn / 3);
    }
    drawn_by_case.push_back(drawn_set);
  }
  EXPECT_NE(drawn_by_case[1], drawn_by_case[2]);  // another seed, other connections
  // No fault is set here, only share and seed, and the same connections must still be drawn.
  Faults again;
  again.fault_share_percent = 37;
  again.fault_seed = 1;
  for (int connection = 1; connection <= kConnections; ++connection) {
    ASSERT_EQ(DrawnForFaults(again, connection),
              drawn_by_case[1][static_cast<std::size_t>(connection - 1)]);
  }
}

}  // namespace
}  // namespace fieldunitserver
