/*
 * Opens the plug-in with dlopen, looks up its get_providers entry and hands both to a
 * PluginLibrary, whose destructor closes the handle. DefaultPluginPath works out which file to
 * load from the place of the running program. The code of the providers lies in the loaded
 * library, so the PluginLibrary has to outlive them.
 */
#include "tools/host-runner/plugin_library.h"

#include <dlfcn.h>

#include <filesystem>

#ifndef MELTRIX_BUILD_PLUGIN
#error "MELTRIX_BUILD_PLUGIN: the plug-in file built with the program, relative to it"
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
  // Clears any older error. A symbol may exist and still be null, and then the dlerror() below
  // returns null and the message says so.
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
  // The link names the running executable, so the result does not depend on the working directory
  // unless reading it fails.
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  const fs::path dir = ec ? fs::path(".") : program.parent_path();
  // Only a build tree has the plug-in at its build place beside the program.
  const fs::path built = dir / MELTRIX_BUILD_PLUGIN;
  if (fs::is_regular_file(built, ec)) return built.lexically_normal().string();
  return (dir / MELTRIX_INSTALLED_PLUGIN_DIR / "meltrix7c_1.so").lexically_normal().string();
}

}  // namespace runner
