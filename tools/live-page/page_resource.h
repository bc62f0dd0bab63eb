#pragma once

#include <string_view>

namespace livepage {

// One of the page's own files, built into the program.
struct PageFile {
  std::string_view content_type;
  std::string_view body;
};

// The page ("/"), its script and its style by their paths; nullptr for any
// other path.
const PageFile* PageFileAt(std::string_view path);

}  // namespace livepage
