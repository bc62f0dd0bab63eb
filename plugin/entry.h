#pragma once

// The plug-in's entry point, declared once for every device plug-in.
#include "modbus-device/plugin_entry.h"
