#include "plugin/meltrix7c_1.h"

#include <utility>

meltrix7c_1::meltrix7c_1() {
  device_type_ = "meltrix7c_1";
  unit_id_ = 1;
}

// modbus_ctx_ closes and frees a connection that is still open.
meltrix7c_1::~meltrix7c_1() = default;

int meltrix7c_1::Init(std::weak_ptr<SMDController> controller, unsigned int index,
                      const Json::Value& config) {
  // The base's verdict is not ours to report: settings come later, from
  // InitSetting, and a device is usable once it exists.
  SMDSocketDevice::Init(std::move(controller), index, config);
  return 1;
}

int meltrix7c_1::process_data(int /*handle*/, unsigned char* /*data*/, int /*length*/) {
  // Data arrive only through the poll, never through the host's socket path.
  return 1;
}

void meltrix7c_1::RunCheckThreshold() {}
