#pragma once

#include <string>

#include "values/register_map.h"

namespace registermap {

// The register map a desk tool reads for a device (the map of --map, or
// the one its configuration names), as the device reads it: a relative
// path from the working directory. When it cannot be taken, the error
// names the file and, for a relative path, the directory it was resolved
// from. Never throws.
values::RegisterMapResult ReadDeviceMap(const std::string& path);

// " (resolved from DIR)" for a relative path, DIR the working directory;
// empty for an absolute one: what a message about a map adds to its name.
std::string ResolvedFrom(const std::string& path);

}  // namespace registermap
