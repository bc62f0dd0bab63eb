#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <json/value.h>

#include "host/provider.h"

namespace rehearsal {

// The records a rehearsed device takes through LoadFromCache, by the rule
// of the device template: those of its own record's length that carry its
// configured data id. Both ways of rehearsing apply it, so that a record the
// device refuses when restored is not served to its poll round either.
struct TakenRecords {
  std::uint32_t data_id = 0;
  std::optional<std::size_t> length;  // nothing when the probe found none
};

// Why the device refuses a record of `length` bytes that carries `data_id`:
// which of the two differs, both values, and what to give instead; nothing
// when it takes it (or, its length unknown, when the data id is its own).
std::optional<std::string> RefusalOf(std::size_t length, std::uint32_t data_id,
                                     const TakenRecords& device);

// "375 bytes (182 registers)"
std::string RecordShapeText(std::size_t length);

// The records a device of `provider` configured by `config` takes, asked
// of an object of its own: its data id after Init, and the one length of
// the desk's record layout (data id, registers, stamp) its LoadFromCache
// takes. No observer hears the object's host calls, and it is gone before
// the rehearsal's device is made. Never throws: what cannot be found stays
// unknown.
TakenRecords ProbeTakenRecords(const Provider& provider, const Json::Value& config);

}  // namespace rehearsal
