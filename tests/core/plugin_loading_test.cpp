// The built plug-in file, loaded as the host loads it: dlopen, get_providers,
// a device made by the provider and driven through the host's classes.
#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>
#include <json/reader.h>

#include "host/provider.h"
#include "host/smd_socket_device.h"
#include "tests/support/recording_observer.h"

namespace {

using GetProviders = std::vector<std::shared_ptr<Provider>> (*)();

// unique_ptr calls its deleter only for a non-null handle, so a failed dlopen is not followed by
// dlclose.
struct LibraryCloser {
  void operator()(void* handle) const { dlclose(handle); }
};

TEST(PluginLoading, HostLoadsTheFileAndDrivesADevice) {
  // RTLD_NOW resolves the function symbols during loading, so a missing one fails here with a
  // message and not at its first call. RTLD_LOCAL keeps the plug-in's symbols from serving other
  // libraries.
  const std::unique_ptr<void, LibraryCloser> library(
      dlopen(MELTRIX_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL));
  ASSERT_NE(library, nullptr) << dlerror();
  const auto get_providers = reinterpret_cast<GetProviders>(dlsym(library.get(), "get_providers"));
  ASSERT_NE(get_providers, nullptr) << dlerror();
  // Nothing but the entry point is visible.
  EXPECT_EQ(dlsym(library.get(), "_ZN11meltrix7c_1C1Ev"), nullptr);

  {
    // The destructors of these objects are code inside the library. They must run before it is
    // unloaded, which the inner block and the earlier declaration of the handle ensure.
    const std::vector<std::shared_ptr<Provider>> providers = get_providers();
    ASSERT_EQ(providers.size(), 1U);
    const Provider& provider = *providers[0];
    // The class is compared by its mangled name, 19 being the length of the name that follows,
    // because the provider's own header is not included here.
    EXPECT_STREQ(typeid(provider).name(), "19meltrix7c_1Provider");
    std::unique_ptr<VDeviceInterface> device(providers[0]->create());
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->DeviceType(), "meltrix7c_1");

    // This cast crosses the library border and works only if both sides agree on the type
    // information of the host classes.
    auto* socket_device = dynamic_cast<SMDSocketDevice*>(device.get());
    ASSERT_NE(socket_device, nullptr);
    Json::Value config;
    ASSERT_TRUE(Json::Reader().parse(R"({"data_id": 5156, "ip": "127.0.0.1", "port": 1})", config));
    EXPECT_EQ(socket_device->Init(std::weak_ptr<SMDController>(), 0, config), 1);
    EXPECT_EQ(device->DataId(), 5156U);

    testsupport::RecordingObserver host;
    std::string image(375, '\x5A');
    const std::uint32_t own_id = 5156;  // a record this device saved
    std::memcpy(&image[0], &own_id, sizeof own_id);
    testing::internal::CaptureStdout();
    EXPECT_EQ(device->LoadFromCache(image), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "rvSize is 0\n");
    const std::vector<HostCall> sent = host.Named("SendSP");
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].args["data_id"].asInt(), 5156);
    EXPECT_EQ(sent[0].bytes.size(), 375U);
    EXPECT_EQ(sent[0].device, socket_device);
  }
}

}  // namespace
