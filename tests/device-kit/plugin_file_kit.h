/*
 * Loads the built plug-in with the dynamic loader and follows one path through it: entry function,
 * single provider, created device, Init, then a cache load that must reach the observer as one
 * SendSP. Each step uses the result of the one before, so ASSERT stops the test where a null or
 * missing result would be dereferenced next.
 */
#pragma once

// A device type's plug-in file as the host takes it: dlopen, one visible
// entry point, a provider of the type's own name, devices that publish.

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "host/provider.h"
#include "host/smd_socket_device.h"
#include "tests/device-kit/kit_device.h"
#include "tests/support/recording_observer.h"

namespace devicekit {

template <typename Kit>
class PluginFileKit : public ::testing::Test {};
TYPED_TEST_SUITE_P(PluginFileKit);

struct LibraryCloser {
  void operator()(void* handle) const { dlclose(handle); }
};

TYPED_TEST_P(PluginFileKit, TheFileExportsItsEntryAloneAndItsDevicesPublish) {
  using Kit = TypeParam;
  using Traits = typename Device<Kit>::Traits;
  // Declared first so it is destroyed last: the providers and the device run code from the
  // library, which must stay mapped until they are gone.
  const std::unique_ptr<void, LibraryCloser> file(
      dlopen(MELTRIX_KIT_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL));
  ASSERT_NE(file, nullptr) << dlerror();
  using Entry = std::vector<std::shared_ptr<Provider>> (*)();
  const auto entry = reinterpret_cast<Entry>(dlsym(file.get(), "get_providers"));
  ASSERT_NE(entry, nullptr) << dlerror();
  const std::string type = Traits::kTypeName;
  // Itanium-mangled name of the default constructor: example_meter has 13 characters, giving
  // _ZN13example_meterC1Ev.
  const std::string constructor = "_ZN" + std::to_string(type.size()) + type + "C1Ev";
  EXPECT_EQ(dlsym(file.get(), constructor.c_str()), nullptr) << constructor << " is visible";

  const std::vector<std::shared_ptr<Provider>> providers = entry();
  ASSERT_EQ(providers.size(), 1U);
  const Provider& provider = *providers[0];
  // Compares name text, since the test binary and a library opened with RTLD_LOCAL can each hold
  // their own type_info for the class.
  EXPECT_STREQ(typeid(provider).name(), typeid(typename Kit::Provider).name());
  const std::unique_ptr<VDeviceInterface> made(provider.create());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->DeviceType(), type);
  auto* const device = dynamic_cast<SMDSocketDevice*>(made.get());
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->Init({}, 0, Device<Kit>::Config(1)), 1);
  EXPECT_EQ(made->DataId(), static_cast<std::uint32_t>(Traits::kDataId));

  testsupport::RecordingObserver host;
  std::string image(kRecordSize<Kit>, '\0');
  const std::uint32_t own = Traits::kDataId;
  // The image starts with the type's data id in host byte order; all bytes after it stay zero.
  image.replace(0, sizeof own, reinterpret_cast<const char*>(&own), sizeof own);
  testing::internal::CaptureStdout();
  EXPECT_EQ(made->LoadFromCache(image), 1);
  testing::internal::GetCapturedStdout();
  const std::vector<HostCall> sent = host.Named("SendSP");
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0].device, device);
  EXPECT_EQ(sent[0].args["data_id"].asInt(), Traits::kDataId);
  EXPECT_EQ(sent[0].bytes.size(), kRecordSize<Kit>);
}

// A test missing from this list makes googletest report an error.
REGISTER_TYPED_TEST_SUITE_P(PluginFileKit, TheFileExportsItsEntryAloneAndItsDevicesPublish);

}  // namespace devicekit
