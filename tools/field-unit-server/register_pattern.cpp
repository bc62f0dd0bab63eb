/*
 * Computes each register's starting value from its number alone.
 */
#include "tools/field-unit-server/register_pattern.h"

#include <cstddef>

namespace fieldunitserver {

std::uint16_t PatternRegister(int n) {
  // Register 0 gives 0x01A0 and register 181 gives 0xB615; from n = 255 on the high byte wraps.
  const unsigned high = static_cast<unsigned>(n + 1) & 0xFFu;
  const unsigned low = (0xA0u ^ static_cast<unsigned>(n)) & 0xFFu;
  return static_cast<std::uint16_t>(high << 8 | low);
}

RegisterArray PatternRegisters() {
  RegisterArray values{};
  for (int n = 0; n < kRegisterCount; ++n) values[static_cast<std::size_t>(n)] = PatternRegister(n);
  return values;
}

}  // namespace fieldunitserver
