#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/provider.h"

namespace runner {

// A plug-in file loaded as the host loads it: dlopen(RTLD_NOW | RTLD_LOCAL),
// then its one entry point get_providers. Unloaded on destruction, so every
// provider and device it made must be gone first.
class PluginLibrary {
 public:
  // Throws desk::Failure (status 1) with the loader's message when the file
  // cannot be loaded or has no get_providers.
  static std::unique_ptr<PluginLibrary> Load(const std::string& path);
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  std::vector<std::shared_ptr<Provider>> GetProviders() const;

 private:
  using GetProvidersFn = std::vector<std::shared_ptr<Provider>> (*)();
  PluginLibrary(void* handle, GetProvidersFn get_providers)
      : handle_(handle), get_providers_(get_providers) {}

  void* handle_;
  GetProvidersFn get_providers_;
};

}  // namespace runner
