#pragma once

#include <array>
#include <cstdint>

#include <boost/date_time/posix_time/ptime.hpp>

#include "host/host_api.h"

// The host's 7-byte time stamp: year (16-bit, little-endian), month (1-12),
// day, hour, minute, second.
using ttime_t = std::array<std::uint8_t, 7>;

HOST_API ttime_t get_ttime(boost::posix_time::ptime time);
