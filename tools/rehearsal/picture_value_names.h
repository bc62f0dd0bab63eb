#pragma once

#include <map>
#include <string>

#include <json/value.h>

namespace runner {

// The checks of settings mode 1 name a signal by its name in the device's
// signal file ("Battery voltage"), the register map by the signal's key
// ("battery_voltage"): the key of each name, from the signal file the
// device reads (under ./ini/ of the working directory, by its data id or
// `device_type`). Empty in another mode, or when no signal file can be
// read (the device says why).
std::map<std::string, std::string> SignalFileValueNames(const Json::Value& config,
                                                        const std::string& device_type);

}  // namespace runner
