// What a generic desk tool knows of the device type the desk loads by
// default, meltrix7c_1, without the plug-in's headers: the tools work on any
// type's registers and default to this one's.
#pragma once

namespace desk {

// Registers per record of the shipped type: holding registers 0 to 181.
constexpr int kShippedRegisterCount = 182;

}  // namespace desk
