#pragma once

// The poll cycle: one fresh Modbus TCP connection per round, the reads of
// the block table into the record, close and free, then round completion.

#include <netinet/in.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <modbus.h>

#include "modbus-device/line_prefix.h"
#include "modbus-device/modbus_device.h"
#include "modbus-device/round_connection.h"
#include "modbus-device/unit_socket.h"
#include "unidata/log_line.h"

template <typename Record, typename Traits>
int ModbusDevice<Record, Traits>::Init(std::weak_ptr<SMDController> controller, unsigned int index,
                                       const Json::Value& config) {
  // The base's verdict is not ours to report: settings come later, from
  // InitSetting, and a device is usable once it exists.
  SMDSocketDevice::Init(std::move(controller), index, config);
  return 1;
}

template <typename Record, typename Traits>
int ModbusDevice<Record, Traits>::process_data(int /*handle*/, unsigned char* /*data*/,
                                               int /*length*/) {
  // Data arrive only through the poll, never through the host's socket path.
  return 1;
}

template <typename Record, typename Traits>
int ModbusDevice<Record, Traits>::RefreshStatus() {
  if (this->ip_address_.empty()) return 0;

  // A caller that finds a round running on another thread returns 0 at
  // once: that round is the poll.
  std::unique_lock<std::mutex> round(round_mutex_, std::try_to_lock);
  if (!round.owns_lock()) return 0;

  if (ClaimIdlePoll()) {
    if (modbus_ctx_) return 0;
    PollRound();
    return 0;
  }

  // Held: resume only once the last completed round is stale. No round is
  // running (we hold round_mutex_), so a context left here is nobody's.
  if (!unidata::IsStale(this->LocalNow(), this->ReadDataStatus().last_update)) return 0;
  modbus_ctx_.reset();
  SetPollState(1);
  PollRound();
  return 0;
}

template <typename Record, typename Traits>
void ModbusDevice<Record, Traits>::PollRound() {
  if (!StartRound() || !ReadBlocks()) {
    modbus_ctx_.reset();
    SetPollState(0);
    return;
  }
  modbus_ctx_.reset();
  if (failure_notice_.Failing()) Say(failure_notice_.Completed());
  // If RoundDone throws, the marker stays 1 and the time-out restarts polling.
  this->RoundDone();
  SetPollState(0);
}

template <typename Record, typename Traits>
bool ModbusDevice<Record, Traits>::StartRound() {
  using modbusdevice::UnitSocketError;
  // The address is checked before libmodbus sees it: the library copies it
  // into a buffer of its own and complains on standard error about a longer
  // text every time.
  const std::optional<sockaddr_in>& address = unit_address_.For(this->ip_address_, this->port_);
  modbusdevice::UnitSocket socket{-1, UnitSocketError::kBadAddress};
  if (address) {
    modbus_ctx_.reset(modbus_new_tcp(this->ip_address_.c_str(), this->port_));
    socket = modbus_ctx_ ? modbusdevice::ConnectRoundContext(modbus_ctx_.get(), *address)
                         : modbusdevice::UnitSocket{-1, UnitSocketError::kFailed, errno};
  }
  const std::string start_line = start_notice_.Note(socket.error);
  if (!start_line.empty()) {
    // A round that cannot start is not one that failed: the next failure is
    // said anew.
    if (start_notice_.Lasting()) failure_notice_.Forget();
    Say(start_line);
  }
  if (socket.error == UnitSocketError::kFailed) {
    Say(failure_notice_.Failed({0, kReadCount, 0, 0, socket.cause}));
  }
  if (socket.error != UnitSocketError::kNone) return false;
  // Its result does not matter: a refused unit id leaves the library's default.
  modbus_set_slave(modbus_ctx_.get(), this->unit_id_);
  return true;
}

template <typename Record, typename Traits>
bool ModbusDevice<Record, Traits>::ReadBlocks() {
  std::uint16_t scratch[MODBUS_MAX_READ_REGISTERS];
  auto* const record = reinterpret_cast<unsigned char*>(&this->data_);
  for (std::size_t k = 0; k < kReadCount; ++k) {
    const RegisterBlock& block = Traits::kBlocks[k];
    if (modbus_read_registers(modbus_ctx_.get(), block.start, block.count, scratch) == -1) {
      // Taken before the close, which may set errno again. Blocks already
      // stored stay: the record is a byte image, not a set.
      const int cause = errno;
      modbus_ctx_.reset();
      Say(failure_notice_.Failed({k + 1, kReadCount, block.start, block.count, cause}));
      return false;
    }
    std::memcpy(record + block.offset, scratch,
                sizeof(std::uint16_t) * static_cast<std::size_t>(block.count));
  }
  return true;
}

template <typename Record, typename Traits>
bool ModbusDevice<Record, Traits>::ClaimIdlePoll() {
  std::lock_guard<std::mutex> lock(control_mutex_);
  if (this->poll_state_ != 0) return false;
  this->poll_state_ = 1;
  return true;
}

template <typename Record, typename Traits>
std::int32_t ModbusDevice<Record, Traits>::PollState() const {
  std::lock_guard<std::mutex> lock(control_mutex_);
  return this->poll_state_;
}

template <typename Record, typename Traits>
void ModbusDevice<Record, Traits>::SetPollState(std::int32_t state) {
  std::lock_guard<std::mutex> lock(control_mutex_);
  this->poll_state_ = state;
}

template <typename Record, typename Traits>
void ModbusDevice<Record, Traits>::Say(const std::string& line) const {
  // The device's name is made only for a line that is written: a round that
  // says nothing makes no string.
  if (line.empty()) return;
  unidata::LogLine(Who() + line);
}

template <typename Record, typename Traits>
std::string ModbusDevice<Record, Traits>::Who() const {
  return modbusdevice::LinePrefix(Traits::kTypeName, this->ip_address_, this->port_);
}
