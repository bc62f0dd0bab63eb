#pragma once

namespace modbusdevice {

// Whether the text of a 310 or 320 control request is JSON; reads only the
// `inlen` bytes at `in`.
bool ParseControlRequest(const void* in, int inlen);

}  // namespace modbusdevice
