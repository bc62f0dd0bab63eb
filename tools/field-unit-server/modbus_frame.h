// Modbus TCP framing as the simulator reads and writes it: the MBAP header
// (transaction, protocol, length, unit) and the longest frame.
#pragma once

#include <modbus.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fieldunitserver {

constexpr std::size_t kMbapLength = 7;  // transaction (2), protocol (2), length (2), unit (1)
// MBAP header (7) + the longest PDU.
constexpr std::size_t kMaxAduLength = MODBUS_TCP_MAX_ADU_LENGTH;
static_assert(kMaxAduLength == kMbapLength + MODBUS_MAX_PDU_LENGTH);
using AduBuffer = std::array<std::uint8_t, kMaxAduLength>;

// The header's length field counts the unit id and the PDU: at least a
// function code, at most what fits in the longest frame.
constexpr std::size_t kLengthFieldEnd = 6;  // bytes before the unit id
constexpr std::size_t kMinLengthField = 2;
constexpr std::size_t kMaxLengthField = kMaxAduLength - kLengthFieldEnd;

inline int Be16(const std::uint8_t* bytes) { return bytes[0] << 8 | bytes[1]; }

// The whole frame's length that a complete MBAP header announces, or 0 when
// no request has that length.
inline std::size_t FrameLength(const std::uint8_t* header) {
  const auto field = static_cast<std::size_t>(Be16(header + 4));
  if (field < kMinLengthField || field > kMaxLengthField) return 0;
  return kLengthFieldEnd + field;
}

// The exception answer to the request whose frame begins at `query`: the
// function code with the high bit set, whatever it was.
inline std::vector<std::uint8_t> ExceptionAnswer(const std::uint8_t* query, int code) {
  return {query[0],
          query[1],
          0,
          0,
          0,
          3,
          query[6],
          static_cast<std::uint8_t>(query[7] | 0x80),
          static_cast<std::uint8_t>(code)};
}

}  // namespace fieldunitserver
