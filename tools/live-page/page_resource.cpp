/*
 * Looks up a built-in file by its exact path. The table is static, so the pointer it returns stays
 * valid for the caller to keep.
 */
#include "tools/live-page/page_resource.h"

#include <array>
#include <utility>

#include "page_files.h"

namespace livepage {

const PageFile* PageFileAt(std::string_view path) {
  static const std::array<std::pair<std::string_view, PageFile>, 3> kFiles = {{
      {"/", {"text/html; charset=utf-8", kPageHtml}},
      {"/page.js", {"text/javascript; charset=utf-8", kPageJs}},
      {"/page.css", {"text/css; charset=utf-8", kPageCss}},
  }};
  for (const auto& [at, file] : kFiles) {
    if (at == path) return &file;
  }
  return nullptr;
}

}  // namespace livepage
