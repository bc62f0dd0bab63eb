// How one connection answers its requests: from a register image of its own
// (a replay record is that connection's alone, so connections that overlap
// never read each other's records), or, without one, from the simulator's
// shared registers, which its writes then change. libmodbus builds the
// answer: a read it sends straight to the client from a copy; an answer that
// changes the shared registers, or goes out a byte at a time, it writes to a
// socket pair first, so that no lock is held while the client's socket is
// written and the pace is the simulator's.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tools/desk/unique_fd.h"
#include "tools/field-unit-server/fault_policy.h"
#include "tools/field-unit-server/modbus_frame.h"
#include "tools/field-unit-server/register_image.h"
#include "tools/field-unit-server/request.h"
#include "tools/field-unit-server/shared_registers.h"
#include "tools/field-unit-server/stop_event.h"

struct _modbus;

namespace fieldunitserver {

class ConnectionAnswer {
 public:
  // `fd` is the client's socket (not owned); `own`, when not null, the
  // connection's own registers, as many as `shared` has. Throws
  // std::system_error when libmodbus cannot make a context.
  ConnectionAnswer(int fd, SharedRegisters& shared, std::unique_ptr<RegisterImage> own,
                   const StopEvent& stop);
  ~ConnectionAnswer();
  ConnectionAnswer(const ConnectionAnswer&) = delete;
  ConnectionAnswer& operator=(const ConnectionAnswer&) = delete;

  // Answers `query` (`length` bytes, `request` decoded from it) as
  // `decision` says; false when the connection is to end: the decision
  // closes it, the client went away or the server is stopping.
  bool Answer(const AduBuffer& query, std::size_t length, const Request& request,
              const FaultDecision& decision);

 private:
  struct ContextFree {
    void operator()(_modbus* ctx) const;
  };
  // The bytes libmodbus answers `query` with from `image`, caught on a
  // socket pair; empty when it cannot.
  std::vector<std::uint8_t> Captured(const AduBuffer& query, std::size_t length,
                                     RegisterImage& image);
  // The normal answer to `query`, sent; false when it could not be.
  bool Reply(const AduBuffer& query, std::size_t length, const Request& request,
             std::chrono::milliseconds gap);
  // Sends `bytes` whole, or, with a `gap`, one at a time with the gap before
  // each; false once the client is gone or the server is stopping.
  bool Send(const std::vector<std::uint8_t>& bytes, std::chrono::milliseconds gap) const;

  const int fd_;
  SharedRegisters& shared_;
  const bool own_;  // image_ is the connection's own, not a copy of shared_
  std::unique_ptr<RegisterImage> image_;
  const StopEvent& stop_;
  std::unique_ptr<_modbus, ContextFree> ctx_;  // on fd_, but for a captured answer
};

}  // namespace fieldunitserver
