// Control requests from the host: any code, any text, any buffer sizes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "plugin/meltrix7c_1.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // First byte picks the code, second the output buffer size; the rest is the request text.
  static const int kCodes[] = {310, 320, 0, 1, -1, 311, 2147483647};
  const int code = kCodes[data[0] % (sizeof kCodes / sizeof kCodes[0])];
  const int outlen = data[1] % 9;
  std::vector<unsigned char> in(data + 2, data + size);
  std::vector<unsigned char> out(static_cast<std::size_t>(outlen), 0xEE);

  meltrix7c_1 device;
  int written = -7;
  device.DeviceIoControl(code, in.empty() ? nullptr : in.data(), static_cast<int>(in.size()),
                         out.empty() ? nullptr : out.data(), outlen, written);
  if (code != 310 && code != 320) {
    // Other codes answer with the last command result, never past the buffer.
    if (written != (outlen >= 4 ? 4 : 0)) __builtin_trap();
  }
  return 0;
}
