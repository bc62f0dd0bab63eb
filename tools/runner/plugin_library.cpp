/*
 * Opens a shared object, resolves its entry point and holds the handle until destruction, since
 * the stored function pointer is valid only while the object stays loaded.
 */
#include "tools/runner/plugin_library.h"

#include <dlfcn.h>

#include "tools/desk/exit_status.h"
#include "tools/desk/failure.h"

namespace runner {

std::unique_ptr<PluginLibrary> PluginLibrary::Load(const std::string& path) {
  dlerror();
  void* const handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* const why = dlerror();
    throw desk::Failure(desk::kExitFailed,
                        "cannot load the plug-in: " + std::string(why != nullptr ? why : path));
  }
  // Clears any old error: dlsym can also return null for a symbol that exists, and dlerror then
  // gives null, which selects the fallback text below.
  dlerror();
  void* const entry = dlsym(handle, "get_providers");
  if (entry == nullptr) {
    // dlerror's text lives until the next dl call: taken before dlclose.
    const char* const why = dlerror();
    const std::string message =
        "the plug-in has no get_providers: " +
        std::string(why != nullptr ? why : path + ": get_providers is null");
    dlclose(handle);
    throw desk::Failure(desk::kExitFailed, message);
  }
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<PluginLibrary>(
      new PluginLibrary(handle, reinterpret_cast<GetProvidersFn>(entry)));
}

PluginLibrary::~PluginLibrary() { dlclose(handle_); }

std::vector<std::shared_ptr<Provider>> PluginLibrary::GetProviders() const {
  return get_providers_();
}

}  // namespace runner
