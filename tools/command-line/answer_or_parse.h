#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace commandline {

// Parses `args` (the program's name left out) into what `app` describes.
// Returns the text a program answers with instead of running: `help()` for
// --help, the version line for --version; nothing when it is to run. Throws
// desk::Failure::Usage with CLI11's words on any other mistake.
std::optional<std::string> AnswerOrParse(CLI::App& app, const std::vector<std::string>& args,
                                         const std::function<std::string()>& help);

}  // namespace commandline
