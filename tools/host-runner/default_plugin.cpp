#include "tools/host-runner/default_plugin.h"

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
