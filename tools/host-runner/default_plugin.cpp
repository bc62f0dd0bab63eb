/*
 * Derives the plug-in's path from the place of the running executable, so the directory the
 * program was started in normally plays no part.
 */
#include "tools/host-runner/default_plugin.h"

#include <filesystem>

#ifndef MELTRIX_BUILD_PLUGIN
#error "MELTRIX_BUILD_PLUGIN: the plug-in file built with the program, relative to it"
#endif
#ifndef MELTRIX_INSTALLED_PLUGIN_DIR
#error "MELTRIX_INSTALLED_PLUGIN_DIR: the plug-in directory relative to the installed program"
#endif

namespace hostrunner {

std::string DefaultPluginPath() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  // If the link cannot be read, the current directory stands in for the program's.
  const fs::path dir = ec ? fs::path(".") : program.parent_path();
  // Only a build tree has the plug-in at its build place beside the program.
  const fs::path built = dir / MELTRIX_BUILD_PLUGIN;
  if (fs::is_regular_file(built, ec)) return built.lexically_normal().string();
  // Returned without testing that the file exists.
  return (dir / MELTRIX_INSTALLED_PLUGIN_DIR / "meltrix7c_1.so").lexically_normal().string();
}

}  // namespace hostrunner
