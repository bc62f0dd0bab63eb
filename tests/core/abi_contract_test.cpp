// The host reaches a device only through the virtual-table slots and the
// member offsets of its own classes; both are pinned here.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/smd_socket_device.h"
#include "plugin/meltrix7c_1.h"

namespace {

// Itanium C++ ABI: a pointer to a virtual member function carries the byte
// offset of its slot: as 1 + offset in the pointer word on most targets, as
// the offset with the virtual flag in the adjustment word on ARM.
template <typename F>
long SlotOf(F member) {
  // The copy below reads exactly two words. A compiler with another member-pointer layout stops
  // here instead of yielding numbers that mean nothing.
  static_assert(sizeof(F) == 2 * sizeof(std::uintptr_t), "Itanium member pointer");
  std::uintptr_t words[2];
  // The language has no cast from a member pointer to an integer, so the bytes are copied out.
  std::memcpy(words, &member, sizeof words);
#if defined(__arm__) || defined(__aarch64__)
  // On ARM the low bit of the second word marks a virtual function. A non-virtual one gives -1,
  // which no row of the table expects, so a method that loses its virtual keyword fails the test.
  if ((words[1] & 1U) == 0) return -1;
  return static_cast<long>(words[0] / sizeof(void*));
#else
  if ((words[0] & 1U) == 0) return -1;
  // Slot 3 with 8-byte pointers is stored as 1 + 3 * 8 = 25, and (25 - 1) / 8 gives 3 again.
  return static_cast<long>((words[0] - 1) / sizeof(void*));
#endif
}

using Buffers = std::vector<boost::asio::const_buffer>;

// Pins the number of each listed slot. A compiled host calls by number and not by name, so adding,
// removing or reordering a virtual method shifts the slots after it and sends its calls to the
// wrong method. The casts in the table pick one overload, as the address of an overloaded name is
// ambiguous without them. The address of a destructor cannot be taken, so slots 8 and 9 are held
// only by their neighbours 7 and 10.
TEST(AbiContract, VirtualSlotsFollowTheHostTable) {
  struct Slot {
    const char* name;
    long got;
    long want;
  };
  // Slots 8 and 9 are the complete and the deleting destructor.
  const Slot slots[] = {
      {"Get_Value", SlotOf(&VDeviceInterface::Get_Value), 0},
      {"LoadFromCache(string)",
       SlotOf(static_cast<int (VDeviceInterface::*)(const std::string&)>(
           &VDeviceInterface::LoadFromCache)),
       1},
      {"LoadFromCache(bytes)",
       SlotOf(static_cast<int (VDeviceInterface::*)(const unsigned char*, int)>(
           &VDeviceInterface::LoadFromCache)),
       2},
      {"DataId", SlotOf(&VDeviceInterface::DataId), 3},
      {"DeviceType", SlotOf(&VDeviceInterface::DeviceType), 4},
      {"DeviceIoControl", SlotOf(&VDeviceInterface::DeviceIoControl), 5},
      {"RoundDone", SlotOf(&VDeviceInterface::RoundDone), 6},
      {"UseControllerDb", SlotOf(&VDeviceInterface::UseControllerDb), 7},
      {"Reset", SlotOf(&SMDVDevice::Reset), 10},
      {"InitV", SlotOf(&SMDVDevice::InitV), 11},
      {"Init", SlotOf(&SMDVDevice::Init), 12},
      {"InitSetting", SlotOf(&SMDVDevice::InitSetting), 13},
      {"IsSupportDevice", SlotOf(&SMDVDevice::IsSupportDevice), 14},
      {"GetChildVDevice", SlotOf(&SMDVDevice::GetChildVDevice), 15},
      {"GetAllChildVDevices", SlotOf(&SMDVDevice::GetAllChildVDevices), 16},
      {"SendSP", SlotOf(&SMDVDevice::SendSP), 17},
      {"SendDelayData", SlotOf(&SMDVDevice::SendDelayData), 18},
      {"SendDoData", SlotOf(&SMDVDevice::SendDoData), 19},
      {"ReadDi", SlotOf(&SMDVDevice::ReadDi), 20},
      {"ReadAi", SlotOf(&SMDVDevice::ReadAi), 21},
      {"Get_SP_Value", SlotOf(&SMDVDevice::Get_SP_Value), 22},
      {"process", SlotOf(&SMDSocketDevice::process), 23},
      {"process_data", SlotOf(&SMDSocketDevice::process_data), 24},
      {"OnConnected", SlotOf(&SMDSocketDevice::OnConnected), 25},
      {"RefreshStatus", SlotOf(&SMDSocketDevice::RefreshStatus), 26},
      {"StartSocket", SlotOf(&SMDSocketDevice::StartSocket), 27},
      {"CloseSocket", SlotOf(&SMDSocketDevice::CloseSocket), 28},
      {"SendSocketData(data)",
       SlotOf(static_cast<int (SMDSocketDevice::*)(const unsigned char*, unsigned int)>(
           &SMDSocketDevice::SendSocketData)),
       29},
      {"SendSocketData(handle, data)",
       SlotOf(static_cast<int (SMDSocketDevice::*)(int, const unsigned char*, unsigned int)>(
           &SMDSocketDevice::SendSocketData)),
       30},
      {"SendSocketData(buffers)",
       SlotOf(
           static_cast<int (SMDSocketDevice::*)(const Buffers&)>(&SMDSocketDevice::SendSocketData)),
       31},
      {"SendSocketData(handle, buffers)",
       SlotOf(static_cast<int (SMDSocketDevice::*)(int, const Buffers&)>(
           &SMDSocketDevice::SendSocketData)),
       32},
      {"RunCheckThreshold", SlotOf(&meltrix7c_1::RunCheckThreshold), 33},
      {"GenJsonData", SlotOf(&meltrix7c_1::GenJsonData), 34},
      // The concrete device's overrides land in the host's slots.
      {"meltrix7c_1::Init", SlotOf(&meltrix7c_1::Init), 12},
      {"meltrix7c_1::process_data", SlotOf(&meltrix7c_1::process_data), 24},
      {"meltrix7c_1::RoundDone", SlotOf(&meltrix7c_1::RoundDone), 6},
  };
  // A failed row does not end the loop: after a shift, the first name reported shows where the
  // table began to differ.
  for (const Slot& slot : slots) EXPECT_EQ(slot.got, slot.want) << slot.name;
}

// Exposes the inherited members, in the order the host lays them out.
class MemberProbe : public meltrix7c_1 {
 public:
  // The members are reached from a derived class because a test body has no access to protected
  // ones. The list must stay in the declaration order of the host, since the test compares each
  // entry with the one before it.
  std::vector<std::uintptr_t> HostMemberAddresses() const {
    const void* members[] = {&data_id_,           &device_type_,
                             &use_controller_db_, &bao_setting_map_,
                             &round_state_,       &last_update_time_,
                             &data_ready_,        &rule_values_,
                             &batch_check_flag_,  &alarm_level_map_,
                             &alarm_value_map_,   &socket_handle_,
                             &ip_address_,        &port_,
                             &unit_id_,           &poll_state_};
    std::vector<std::uintptr_t> out;
    // Addresses are kept as integers because an ordering of pointers to unrelated members is not
    // something to rely on, while integers compare plainly.
    for (const void* member : members) out.push_back(reinterpret_cast<std::uintptr_t>(member));
    return out;
  }
  std::uintptr_t Address() const { return reinterpret_cast<std::uintptr_t>(this); }
  std::uintptr_t RecordAddress() const { return reinterpret_cast<std::uintptr_t>(&data_); }
};

// Pins the layout in two ways: the first member has an exact offset, and the others are checked by
// order alone, so the sizes of strings and maps may differ between library builds without failing
// here.
TEST(AbiContract, HostMembersLieInTheirOrderAfterTheTablePointer) {
  const MemberProbe device;
  const std::vector<std::uintptr_t> addresses = device.HostMemberAddresses();
  // With 8-byte pointers data_id_ must begin at offset 8. A new member or a second table pointer
  // ahead of it would move everything behind it.
  EXPECT_EQ(addresses.front() - device.Address(), sizeof(void*));
  for (std::size_t i = 1; i < addresses.size(); ++i) {
    EXPECT_LT(addresses[i - 1], addresses[i]) << "member " << i;
  }
  // The template's members follow the host's.
  EXPECT_GT(device.RecordAddress(), addresses.back());
}

// Holds as long as each class has its base at offset zero. Another polymorphic base placed first
// would make these casts move the pointer, and code that keeps a plain address of the object would
// then read the wrong table.
TEST(AbiContract, EveryBaseSharesTheObjectAddress) {
  meltrix7c_1 device;
  const void* object = &device;
  // Both sides are void pointers on purpose. Comparing the typed pointers would first convert them
  // to a common base, and they would be equal whatever the offset.
  EXPECT_EQ(static_cast<const void*>(static_cast<VDeviceInterface*>(&device)), object);
  EXPECT_EQ(static_cast<const void*>(static_cast<SMDVDevice*>(&device)), object);
  EXPECT_EQ(static_cast<const void*>(static_cast<SMDSocketDevice*>(&device)), object);
}

}  // namespace
