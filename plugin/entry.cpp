#include "plugin/entry.h"

#include "plugin/meltrix7c_1_provider.h"

std::vector<std::shared_ptr<Provider>> get_providers() {
  std::vector<std::shared_ptr<Provider>> providers;
  providers.push_back(std::make_shared<meltrix7c_1Provider>());
  return providers;
}
