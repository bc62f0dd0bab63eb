#pragma once

// The device kit: every suite a device type on the Modbus device layer must
// pass, over the type's kit (see kit_device.h). A type's tests are one file:
//
//   struct MyKit {
//     using Device = my_type;
//     using Provider = my_typeProvider;
//     static constexpr devicekit::Read kReads[] = {{0, 10}, {10, 6}};
//   };
//   MELTRIX_DEVICE_KIT(MyType, MyKit);
//
// and one meltrix_add_device_kit() line in this directory's CMakeLists.txt,
// which builds it twice: the concurrency suite on its own (under the
// concurrency label) and the other suites.

#ifdef MELTRIX_KIT_CONCURRENCY

#include "tests/device-kit/concurrency_kit.h"

#define MELTRIX_DEVICE_KIT(prefix, kit) INSTANTIATE_TYPED_TEST_SUITE_P(prefix, ConcurrencyKit, kit)

#else

#include "tests/device-kit/cache_kit.h"
#include "tests/device-kit/control_kit.h"
#include "tests/device-kit/plugin_file_kit.h"
#include "tests/device-kit/poll_round_kit.h"
#include "tests/device-kit/values_kit.h"

#define MELTRIX_DEVICE_KIT(prefix, kit)                       \
  INSTANTIATE_TYPED_TEST_SUITE_P(prefix, PollRoundKit, kit);  \
  INSTANTIATE_TYPED_TEST_SUITE_P(prefix, ControlKit, kit);    \
  INSTANTIATE_TYPED_TEST_SUITE_P(prefix, CacheKit, kit);      \
  INSTANTIATE_TYPED_TEST_SUITE_P(prefix, PluginFileKit, kit); \
  INSTANTIATE_TYPED_TEST_SUITE_P(prefix, ValuesKit, kit)

#endif
