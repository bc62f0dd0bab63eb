#pragma once

#include <memory>
#include <vector>

#include "host/provider.h"

#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif

// The plug-in's one entry point, looked up by the host under this plain name.
extern "C" __attribute__((visibility("default"))) std::vector<std::shared_ptr<Provider>>
get_providers();

#if defined(__clang__)
#pragma clang diagnostic pop
#endif
