// What the simulator is configured with: where it listens, its registers,
// and the faults it injects.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/field-unit-server/connection_registers.h"
#include "tools/field-unit-server/register_pattern.h"

namespace fieldunitserver {

constexpr std::chrono::seconds kDefaultIdleLimit{60};

// Faults. "The k-th request" counts Request::index, i.e. per connection,
// from 1, every request received on that connection (including requests
// that were themselves faulted). 0 disables a request-numbered fault.
// When several faults hit one request, the first in this order wins:
// close_at_request, silent_at_request, unit mismatch (Options::unit_id),
// exception_always, exception_at_request, exception_address, the exception the request
// itself earns (RequestException), normal answer. The delays apply
// before any answer (normal or exception) and add up; a dribble comes after
// them.
struct Faults {
  // Nobody listens: the port is bound but not listening, so connect() is refused
  // (ECONNREFUSED). Clearing it listens again on the same port. Connections
  // that are already open stay open (see FieldUnitServer::CloseConnections).
  bool refuse_connections = false;
  int close_at_request = 0;      // close the connection instead of answering
  int exception_at_request = 0;  // answer with exception_code
  int exception_code = 4;        // server device failure
  // Every request (of every connection) gets this exception code; 0 = none.
  // A unit that answers but cannot give its values, for as long as it is set.
  int exception_always = 0;
  // Any function 3 or 4 request whose range [start, start + count) covers
  // this address gets exception_code_at_address. -1 disables.
  int exception_address = -1;
  int exception_code_at_address = 2;  // illegal data address
  int silent_at_request = 0;          // never answer (the connection stays open up to idle_limit)
  int delay_at_request = 0;           // delay only this answer ...
  int delay_ms_at_request = 0;        // ... by this many milliseconds
  int delay_ms = 0;                   // delay every answer
  // Dribble: the answer (normal or exception) goes out one byte at a time,
  // each byte, the first included, after a gap of dribble_gap_ms (0 = answers
  // go out whole). The client's per-byte time-out is thus what ends a read.
  // dribble_at_request = K dribbles only the answer to request K; 0 dribbles
  // every answer. Both follow only_connection.
  int dribble_gap_ms = 0;
  int dribble_at_request = 0;
  // The request-numbered faults above and the dribble hit only this
  // connection (1-based, in accept order, as Request::connection); 0 = every
  // connection. A client that opens a connection per poll round thus sees
  // one broken round.
  int only_connection = 0;
  // Below 100, only this share of the connections, drawn from fault_seed
  // and the connection's number, gets the request-numbered faults and the
  // dribble; each drawn connection gets one of close_at_request,
  // silent_at_request and exception_at_request (those not 0), also drawn.
  // The same seed draws the same connections.
  int fault_share_percent = 100;
  std::uint64_t fault_seed = 0;
};

struct Options {
  std::string bind = "127.0.0.1";  // IPv4 address; "localhost" = 127.0.0.1
  std::uint16_t port = 0;          // 0 = a free port, see port()
  // -1 = answer any unit id. Otherwise a request for another unit id is
  // recorded and not answered (the client times out), or, if
  // unit_mismatch_exception is not 0, answered with that exception code
  // (e.g. 0x0B, gateway target device failed to respond).
  int unit_id = -1;
  int unit_mismatch_exception = 0;
  // Holding registers 0 to register_count - 1 are served (1..65536); a read
  // past them gets exception 02. `initial` gives the first initial.size()
  // values (at most register_count), PatternRegister(n) every other one.
  int register_count = kRegisterCount;
  std::vector<std::uint16_t> initial;
  // Once a second registers 0, 1 and the last (181 by default) count up by
  // one (wrapping at 0xFFFF), so successive records of a poller differ.
  bool changing = false;
  Faults faults;
  // Connections beyond this many open ones are accepted and closed at once
  // (counted by ConnectionsRejected(), not by ConnectionsAccepted()).
  int max_connections = 1024;
  // A connection on which no whole request arrives for this long after it
  // opened or after its last answer is closed, so that clients which connect
  // and then say nothing, or send a byte now and then, cannot hold every one
  // of max_connections for good. The time an answer takes (a delay fault)
  // does not count.
  std::chrono::milliseconds idle_limit = kDefaultIdleLimit;
  // Whether Requests() keeps every request. Tests read them back; a program
  // that runs for days only counts them (RequestCount()), so its memory does
  // not grow with the rounds it serves.
  bool log_requests = true;
  // When set, every connection is served the registers this hands out for
  // it (see ConnectionRegisters), e.g. a replay of a history file: they are
  // that connection's alone, and its writes change only them.
  std::shared_ptr<ConnectionRegisters> per_connection;
  // When set, called on the server's event loop each time a connection
  // that was counted open has closed (ConnectionsOpen() no longer counts
  // it): a program that ends with its last connection waits on it.
  std::function<void()> connection_closed;
};

// Throw std::invalid_argument, naming the value, for what the server cannot
// take.
void CheckFaults(const Faults& faults);
void CheckOptions(const Options& options);
// The dotted address to bind: Options::bind, "localhost" as 127.0.0.1.
std::string ListenAddress(const Options& options);

}  // namespace fieldunitserver
