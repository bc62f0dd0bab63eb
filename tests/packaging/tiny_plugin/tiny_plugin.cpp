// The smallest device on the template: a record of one register and the
// host's stamp, and the one entry point the host looks up.
#include <cstdint>
#include <memory>
#include <vector>

#include "host/provider.h"
#include "host/smd_socket_device.h"
#include "unidata/uni_data_device.h"

#pragma pack(push, 1)
struct TinyRecord {
  std::uint32_t data_id;
  std::uint16_t reg_0;
  std::uint8_t update_time[7];
};
#pragma pack(pop)

class TinyDevice final : public UniDataDevice<TinyRecord, SMDSocketDevice, 9001> {
 public:
  int process_data(int, unsigned char*, int) override { return 1; }
};

class TinyProvider final : public SMDSocketDeviceProvider {
 public:
  VDeviceInterface* create() const override { return new TinyDevice(); }
};

extern "C" __attribute__((visibility("default"))) std::vector<std::shared_ptr<Provider>>
get_providers() {
  return {std::make_shared<TinyProvider>()};
}
