#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <json/value.h>

#include "host/smd_controller.h"
#include "host/smd_socket_device.h"
#include "plugin/meltrix7c_1_data.h"
#include "plugin/modbus_context.h"
#include "unidata/uni_data_device.h"

// Data id under which the record of this device type is published.
constexpr int kMeltrix7c1DataId = 5156;

// One field unit polled over Modbus TCP: holding registers 0 to 181 into a
// 375-byte record, published after every complete round.
class meltrix7c_1 : public UniDataDevice<meltrix7c_1_Data_t, SMDSocketDevice, kMeltrix7c1DataId> {
 public:
  meltrix7c_1();
  ~meltrix7c_1() override;

  int Init(std::weak_ptr<SMDController> controller, unsigned int index,
           const Json::Value& config) override;
  int process_data(int handle, unsigned char* data, int length) override;
  void RunCheckThreshold() override;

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
  // Connects, reads the nine blocks into data_ and, when all nine succeeded,
  // completes the round. Called with round_mutex_ held.
  void PollRound();
  // Connects the round's context on a socket of our own making; false when
  // the round cannot go on.
  bool ConnectContext();
  // Sets poll_state_ from 0 to 1; false when it was not 0.
  bool ClaimIdlePoll();
  // Whether the text of a 310 or 320 is JSON; reads only the bytes given.
  static bool ParseRequest(const void* in, int inlen);

  // Held across the decision to poll and the round itself, so two host
  // threads never run two rounds, and a restart never frees a context that
  // a round still uses. The poll touches modbus_ctx_ and data_ only under it.
  std::mutex round_mutex_;
  mutable std::mutex control_mutex_;
};
