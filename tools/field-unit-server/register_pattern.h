// The simulator's holding registers and the values they start with.
#pragma once

#include <array>
#include <cstdint>

#include "tools/desk/shipped_type.h"

namespace fieldunitserver {

// By default, as many as the shipped type reads.
constexpr int kRegisterCount = desk::kShippedRegisterCount;
using RegisterArray = std::array<std::uint16_t, kRegisterCount>;

// The default value of holding register n: high byte (n + 1) mod 256, low
// byte 0xA0 ^ n. For 0 <= n < 182 the high byte never equals the low byte,
// all 182 values are distinct and no byte-swapped value equals any pattern
// value, so a byte-order or word-order fault in a client shows.
std::uint16_t PatternRegister(int n);
RegisterArray PatternRegisters();

}  // namespace fieldunitserver
