#pragma once

// meltrix7c_1's record as the desk tools read it: the layout every type
// shares, with the size and register count of this type's record.
#include <cstddef>

#include "plugin/meltrix7c_1_data.h"
#include "tools/register-map/record_layout.h"

namespace testsupport {

struct Meltrix7c1Layout : registermap::RecordLayout {
  static constexpr std::size_t kSize = sizeof(meltrix7c_1_Data_t);
  static constexpr int kRegisterCount = RegisterCountOf(kSize);
  static constexpr std::size_t kStampOffset = kSize - kStampSize;
};

static_assert(Meltrix7c1Layout::kRegisterCount == 182, "registers 0 to 181");

}  // namespace testsupport
