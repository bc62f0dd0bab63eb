#pragma once

#include <string>

namespace unidata {

// The id under which a signal is checked: its id with '6' at index 3 and
// '1' at index 8. An id too short to carry both is checked unchanged.
inline std::string CheckId(const std::string& signal_id) {
  std::string id = signal_id;
  if (id.size() >= 9) {
    id[3] = '6';
    id[8] = '1';
  }
  return id;
}

}  // namespace unidata
