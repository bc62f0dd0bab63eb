#pragma once

#include <cstdint>
#include <memory>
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

 protected:
  ModbusContext modbus_ctx_;
  std::int32_t last_command_result_ = -1;
};
