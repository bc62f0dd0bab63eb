/*
 * Hands the host the providers from which it creates meltrix7c_1 devices.
 */
#include "modbus-device/plugin_entry.h"
#include "plugin/meltrix7c_1_provider.h"

std::vector<std::shared_ptr<Provider>> get_providers() {
  return modbusdevice::MakeProviders<meltrix7c_1Provider>();
}
