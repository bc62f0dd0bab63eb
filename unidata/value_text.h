#pragma once

#include <string>

#include <boost/lexical_cast.hpp>

namespace unidata {

// A float as the alarm texts show it: nine significant digits ("%.9g"),
// so 12.3f reads 12.3000002 and 1e10f reads 1e+10.
inline std::string ValueText(float value) { return boost::lexical_cast<std::string>(value); }

}  // namespace unidata
