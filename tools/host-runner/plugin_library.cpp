#include "tools/host-runner/plugin_library.h"

#include <dlfcn.h>

#include <filesystem>

#ifndef MELTRIX_RUNNER_BUILD_DIR
#error "MELTRIX_RUNNER_BUILD_DIR: the directory the program is built in"
#endif
#ifndef MELTRIX_BUILD_PLUGIN
#error "MELTRIX_BUILD_PLUGIN: the plug-in file built with the program"
#endif
#ifndef MELTRIX_INSTALLED_PLUGIN_DIR
#error "MELTRIX_INSTALLED_PLUGIN_DIR: the plug-in directory relative to the installed program"
#endif

namespace runner {

std::unique_ptr<PluginLibrary> PluginLibrary::Load(const std::string& path, std::string& error) {
  dlerror();
  void* const handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* const why = dlerror();
    error = "cannot load the plug-in: " + std::string(why != nullptr ? why : path);
    return nullptr;
  }
  dlerror();
  void* const entry = dlsym(handle, "get_providers");
  if (entry == nullptr) {
    const char* const why = dlerror();
    error = "the plug-in has no get_providers: " +
            std::string(why != nullptr ? why : path + ": get_providers is null");
    dlclose(handle);
    return nullptr;
  }
  return std::unique_ptr<PluginLibrary>(
      new PluginLibrary(handle, reinterpret_cast<GetProvidersFn>(entry)));
}

PluginLibrary::~PluginLibrary() { dlclose(handle_); }

std::vector<std::shared_ptr<Provider>> PluginLibrary::GetProviders() const {
  return get_providers_();
}

std::string DefaultPluginPath() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return MELTRIX_BUILD_PLUGIN;
  const fs::path dir = program.parent_path();
  if (fs::equivalent(dir, MELTRIX_RUNNER_BUILD_DIR, ec)) return MELTRIX_BUILD_PLUGIN;
  return (dir / MELTRIX_INSTALLED_PLUGIN_DIR / "meltrix7c_1.so").lexically_normal().string();
}

}  // namespace runner
