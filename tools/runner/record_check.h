#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/desk/failure.h"
#include "values/register_map.h"

namespace runner {

// Why a published record of device `index` cannot be shown as the options
// ask: it is not laid out as a record, or `map` (when given) names values
// past its registers. Nothing when it can. The failure is the one the run
// ends with (a map that does not fit is a usage error).
std::optional<desk::Failure> ShowFailure(int index, const std::vector<unsigned char>& record,
                                         const values::RegisterMap* map);

// Why a saved record of device `index` cannot be stored in the history at
// `path`: no frame holds its size, or it is not laid out as a record (its
// history could be neither checked nor exported). Nothing when it can.
std::optional<desk::Failure> StoreFailure(const std::string& path, int index,
                                          const std::vector<unsigned char>& record);

}  // namespace runner
