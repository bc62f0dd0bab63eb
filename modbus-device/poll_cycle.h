#pragma once

// The poll cycle: one fresh Modbus TCP connection per round, the reads of
// the block table into the record, close and free, then round completion.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include <modbus.h>

#include "modbus-device/modbus_device.h"
#include "modbus-device/round_connection.h"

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
  using modbusdevice::UnitSocketError;
  modbus_ctx_.reset(modbus_new_tcp(this->ip_address_.c_str(), this->port_));
  // The library makes no context for a text it cannot take as an address.
  const UnitSocketError start =
      modbus_ctx_
          ? modbusdevice::ConnectRoundContext(modbus_ctx_.get(), this->ip_address_, this->port_)
          : modbusdevice::CheckUnitAddress(this->ip_address_.c_str());
  start_notice_.Note(start, Who());
  if (start != UnitSocketError::kNone || !modbus_ctx_) {
    SetPollState(0);
    modbus_ctx_.reset();
    return;
  }
  // Its result does not matter: a refused unit id leaves the library's default.
  modbus_set_slave(modbus_ctx_.get(), this->unit_id_);

  std::uint16_t scratch[128];
  auto* const record = reinterpret_cast<unsigned char*>(&this->data_);
  for (const RegisterBlock& block : Traits::kBlocks) {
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
  this->RoundDone();
  SetPollState(0);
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
std::string ModbusDevice<Record, Traits>::Who() const {
  return std::string(Traits::kTypeName) + " " + this->ip_address_ + ":" +
         std::to_string(this->port_);
}
