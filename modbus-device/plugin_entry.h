#pragma once

#include <memory>
#include <vector>

#include "host/provider.h"

#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif

// A plug-in's one entry point, looked up by the host under this plain name.
extern "C" __attribute__((visibility("default"))) std::vector<std::shared_ptr<Provider>>
get_providers();

#if defined(__clang__)
#pragma clang diagnostic pop
#endif

namespace modbusdevice {

// What get_providers returns: one fresh provider of each type, in order.
// A plug-in's entry is then
//   std::vector<std::shared_ptr<Provider>> get_providers() {
//     return modbusdevice::MakeProviders<MyProvider>();
//   }
template <typename... Providers>
std::vector<std::shared_ptr<Provider>> MakeProviders() {
  return {std::make_shared<Providers>()...};
}

}  // namespace modbusdevice
