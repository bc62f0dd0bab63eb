#pragma once

// Symbols of the host framework live in the host process; a plug-in built
// with hidden visibility must still see them as default-visibility imports.
#define HOST_API __attribute__((visibility("default")))
