#pragma once

#include <CLI/CLI.hpp>

namespace commandline {

// A transform for a whole-number option: decimal digits only, from `min` to
// `max`. CLI11 on its own converts with base 0, where "010" is eight and
// "0x10" sixteen; the desk tools' counts, ports and times mean neither, so
// the text is checked here and handed on without its leading zeros.
CLI::Validator DecimalIn(long long min, long long max);

}  // namespace commandline
