#pragma once

#include <cstdint>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>

#include <json/value.h>

#include "host/smd_controller.h"
#include "host/smd_socket_device.h"
#include "modbus-device/device_values.h"
#include "modbus-device/modbus_context.h"
#include "modbus-device/register_block.h"
#include "modbus-device/round_failure_notice.h"
#include "modbus-device/round_start_notice.h"
#include "modbus-device/unit_socket.h"
#include "unidata/uni_data_device.h"

// A device type that polls one field unit's holding registers over Modbus
// TCP into a packed record, one fresh connection per round, and publishes
// the record after every complete round.
//
// Record: as UniDataDevice takes it, with register n at offset 4 + 2n.
// Traits: what makes the type, as constants:
//   kTypeName       the device type, in DeviceType() and in diagnostic lines
//   kDataId         the data id the record is published under
//   kUnitId         the Modbus unit id a new device asks for
//   kRegisterCount  registers 0 to kRegisterCount - 1 fill the record
//   kBlocks         the reads of a round, in order (RegisterBlock)
// and optionally
//   kDefaultRegisterMap  the register map a device uses when its
//                   configuration names none (DeviceValues)
//
// Adds no virtual function and no data member ahead of the template's own,
// so the host's view of a device (slots, member offsets) is the template's.
template <typename Record, typename Traits>
class ModbusDevice : public UniDataDevice<Record, SMDSocketDevice, Traits::kDataId> {
  static_assert(modbusdevice::BlocksTileTheRegisters(Traits::kBlocks, Traits::kRegisterCount),
                "register n must lie at record offset 4 + 2n, read once, in order");
  static_assert(sizeof(Record) == modbusdevice::RecordSize(Traits::kRegisterCount),
                "data id, the registers and the 7-byte stamp fill the record");

 public:
  using DeviceTraits = Traits;
  using DeviceRecord = Record;
  static constexpr std::size_t kReadCount = std::size(Traits::kBlocks);

  ModbusDevice() {
    this->device_type_ = Traits::kTypeName;
    this->unit_id_ = Traits::kUnitId;
  }
  // modbus_ctx_ closes and frees a connection that is still open.
  ~ModbusDevice() override = default;

  int Init(std::weak_ptr<SMDController> controller, unsigned int index,
           const Json::Value& config) override;
  int process_data(int handle, unsigned char* data, int length) override;
  void RunCheckThreshold() override {}
  // Reads the device's register map, then the template's settings; says
  // once which configured signal the map does not name.
  int InitSetting(const Json::Value& config) override;
  // The map's values of the complete record, for the checks of the round.
  void GenJsonData() override;

  // One poll round when the device is idle, or when a held poll has gone
  // stale; always 0.
  int RefreshStatus() override;
  // Never gives a value: throws std::out_of_range telling why.
  std::string Get_Value(unsigned int index, const std::string& key) const override;
  int DeviceIoControl(int code, const void* in, int inlen, void* out, int outlen,
                      int& written) override;

  // Control requests whose text is JSON with an optional "signal_id"; 320
  // also holds the poll until the data are stale.
  static constexpr int kSignalRequest = 310;
  static constexpr int kSignalRequestHoldingPoll = 320;
  static constexpr int kPollHeld = 320;

 protected:
  ModbusContext modbus_ctx_;
  std::int32_t last_command_result_ = -1;

  // poll_state_ and last_command_result_ under control_mutex_: control
  // requests and value queries may come from another thread than the poll.
  std::int32_t PollState() const;
  void SetPollState(std::int32_t state);
  std::int32_t LastCommandResult() const;

 private:
  // Connects, reads the blocks into data_ and, when every read succeeded,
  // completes the round. Called with round_mutex_ held.
  void PollRound();
  // The connection of a round, with what the notices say about it; true
  // when the reads can go on.
  bool StartRound();
  // The reads into data_; false after the first that failed, said by the
  // failure notice.
  bool ReadBlocks();
  // Sets poll_state_ from 0 to 1; false when it was not 0.
  bool ClaimIdlePoll();
  // Writes "<type> <ip>:<port>: <line>", the device's diagnostic line;
  // nothing for an empty line.
  void Say(const std::string& line) const;
  // "<type> <ip>:<port>: ", the start of the device's diagnostic lines
  // (modbusdevice::LinePrefix).
  std::string Who() const;
  // One line for each signal of the loaded settings the map gives no value.
  void NoteUnmappedSignals() const;

  // Held across the decision to poll and the round itself, so two host
  // threads never run two rounds, and a restart never frees a context that
  // a round still uses. The poll touches modbus_ctx_, data_, the notices
  // and the unit's parsed address only under it.
  std::mutex round_mutex_;
  mutable std::mutex control_mutex_;
  modbusdevice::RoundStartNotice start_notice_;
  modbusdevice::RoundFailureNotice failure_notice_;
  modbusdevice::UnitAddressMemo unit_address_;
  // Replaced by InitSetting and read by the round, both under values_mutex_.
  modbusdevice::DeviceValues values_;
};

#include "modbus-device/control_requests.h"
#include "modbus-device/poll_cycle.h"
#include "modbus-device/values_fill.h"
