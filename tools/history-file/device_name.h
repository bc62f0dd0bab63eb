#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/history-file/frame_codec.h"

namespace historyfile {

// How the tools name the device of a frame: by its device key as "0x" and
// eight hex digits ("0x1a2b3c4d"), or, for an earlier frame that carries the
// device's index in the configuration, by that index ("0").
std::string DeviceName(const historyfile::FrameContent& content);

// A device key as the tools name it: "0x1a2b3c4d".
std::string DeviceKeyName(std::uint32_t key);

// A device name as a user types it (hex digits in either case), in the form
// DeviceName gives; nothing when it is neither form.
std::optional<std::string> NormalDeviceName(const std::string& text);

}  // namespace historyfile
