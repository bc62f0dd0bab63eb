// The desk's register count of the shipped type is the plug-in's own: the
// register its last read ends at, and the record that many registers make.
#include "tools/desk/shipped_type.h"

#include <gtest/gtest.h>

#include <iterator>

#include "plugin/meltrix7c_1_data.h"

namespace desk {
namespace {

TEST(ShippedType, RegisterCountIsThePluginRecords) {
  const RegisterBlock& last = *std::prev(std::end(kRegisterBlocks));
  EXPECT_EQ(kShippedRegisterCount, last.start + last.count);
  EXPECT_EQ(modbusdevice::RecordSize(kShippedRegisterCount), sizeof(meltrix7c_1_Data_t));
}

}  // namespace
}  // namespace desk
