#pragma once

#include <string>

namespace hostrunner {

// The plug-in file that belongs to this program: the one built with it when
// the program runs from its build directory, otherwise the one installed
// beside it (<bindir>/../<libdir>/meltrix7c/meltrix7c_1.so, <libdir> being
// lib/<triplet> on Debian).
std::string DefaultPluginPath();

}  // namespace hostrunner
