/*
 * Allocates a libmodbus mapping that has holding registers only, and frees it through the deleter
 * of the unique_ptr that owns it.
 */
#include "tools/field-unit-server/register_image.h"

#include <modbus.h>

#include <cerrno>
#include <system_error>

namespace fieldunitserver {

RegisterImage::RegisterImage(int count)
    : count_(count), mapping_(modbus_mapping_new(0, 0, count, 0)) {
  // A null mapping is never handed to the deleter.
  if (mapping_ == nullptr) {
    throw std::system_error(errno, std::generic_category(), "fieldsim: modbus_mapping_new");
  }
}

std::uint16_t* RegisterImage::data() { return mapping_->tab_registers; }

const std::uint16_t* RegisterImage::data() const { return mapping_->tab_registers; }

void RegisterImage::Free::operator()(modbus_mapping_t* mapping) const {
  modbus_mapping_free(mapping);
}

}  // namespace fieldunitserver
