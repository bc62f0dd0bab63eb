// The plug-in file's one export.
#include "modbus-device/plugin_entry.h"
#include "pv-inverter/pv_inverter.h"

std::vector<std::shared_ptr<Provider>> get_providers() {
  return modbusdevice::MakeProviders<pv_inverterProvider>();
}
