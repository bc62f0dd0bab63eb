// The poll cycle: one fresh Modbus TCP connection per round, nine reads of
// holding registers into the record, close and free, then round completion.
#include <sys/select.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include <modbus.h>

#include "plugin/meltrix7c_1.h"
#include "plugin/unit_socket.h"
#include "unidata/log_line.h"

int meltrix7c_1::RefreshStatus() {
  if (ip_address_.empty()) return 0;

  // A caller that finds a round running on another thread returns 0 at once: that round is the
  // poll.
  std::unique_lock<std::mutex> round(round_mutex_, std::try_to_lock);
  if (!round.owns_lock()) return 0;

  if (ClaimIdlePoll()) {
    if (modbus_ctx_) return 0;
    PollRound();
    return 0;
  }

  // Held: resume only once the last completed round is stale. No round is
  // running (we hold round_mutex_), so a context left here is nobody's.
  if (!unidata::IsStale(LocalNow(), ReadDataStatus().last_update)) return 0;
  modbus_ctx_.reset();
  SetPollState(1);
  PollRound();
  return 0;
}

void meltrix7c_1::PollRound() {
  modbus_ctx_.reset(modbus_new_tcp(ip_address_.c_str(), port_));
  if (!modbus_ctx_ || !ConnectContext()) {
    SetPollState(0);
    modbus_ctx_.reset();
    return;
  }
  // Its result does not matter: a refused unit id leaves the library's default.
  modbus_set_slave(modbus_ctx_.get(), unit_id_);

  std::uint16_t scratch[128];
  auto* const record = reinterpret_cast<unsigned char*>(&data_);
  for (const RegisterBlock& block : kRegisterBlocks) {
    if (modbus_read_registers(modbus_ctx_.get(), block.start, block.count, scratch) == -1) {
      // Blocks already stored stay: the record is a byte image, not a set.
      modbus_ctx_.reset();
      SetPollState(0);
      return;
    }
    std::memcpy(record + block.offset, scratch,
                sizeof(std::uint16_t) * static_cast<std::size_t>(block.count));
  }

  modbus_ctx_.reset();
  // If RoundDone throws, the marker stays 1 and the time-out restarts polling.
  RoundDone();
  SetPollState(0);
}

bool meltrix7c_1::ConnectContext() {
  std::uint32_t seconds = 0;
  std::uint32_t micros = 0;
  modbus_get_response_timeout(modbus_ctx_.get(), &seconds, &micros);
  const UnitSocket socket =
      ConnectUnitSocket(ip_address_.c_str(), port_,
                        std::chrono::seconds(seconds) + std::chrono::microseconds(micros));
  if (socket.error == UnitSocketError::kNoLowDescriptor) {
    unidata::LogLine("meltrix7c_1 " + ip_address_ + ":" + std::to_string(port_) +
                     ": no descriptor below " + std::to_string(FD_SETSIZE) +
                     " is free for the connection, round not run");
  }
  if (socket.fd < 0) return false;
  // From here the context owns the socket: modbus_close closes it.
  modbus_set_socket(modbus_ctx_.get(), socket.fd);
  // Without a byte time-out libmodbus keeps one clock for a whole answer, so
  // every answer must be complete within the response time-out of its
  // request, and a unit sending one byte at a time cannot hold the round.
  modbus_set_byte_timeout(modbus_ctx_.get(), 0, 0);
  return true;
}

bool meltrix7c_1::ClaimIdlePoll() {
  std::lock_guard<std::mutex> lock(control_mutex_);
  if (poll_state_ != 0) return false;
  poll_state_ = 1;
  return true;
}

std::int32_t meltrix7c_1::PollState() const {
  std::lock_guard<std::mutex> lock(control_mutex_);
  return poll_state_;
}

void meltrix7c_1::SetPollState(std::int32_t state) {
  std::lock_guard<std::mutex> lock(control_mutex_);
  poll_state_ = state;
}
