/*
 * Builds the plug-in's provider list from ExampleMeterProvider alone, through the layer's
 * MakeProviders template.
 */
#include "example-meter/example_meter.h"
#include "modbus-device/plugin_entry.h"

std::vector<std::shared_ptr<Provider>> get_providers() {
  return modbusdevice::MakeProviders<ExampleMeterProvider>();
}
