/*
 * Turns the exceptions CLI11 throws while parsing into a returned text or a desk::Failure.
 */
#include "tools/command-line/answer_or_parse.h"

#include "tools/desk/failure.h"

namespace commandline {

std::optional<std::string> AnswerOrParse(CLI::App& app, const std::vector<std::string>& args,
                                         const std::function<std::string()>& help) {
  try {
    app.parse(std::vector<std::string>(args.rbegin(), args.rend()));  // CLI11 pops from the back
  } catch (const CLI::CallForHelp&) {
    // Help and version requests derive from ParseError too, so their handlers must come before its
    // own.
    return help();
  } catch (const CLI::CallForVersion& e) {
    return std::string(e.what());
  } catch (const CLI::ParseError& e) {
    throw desk::Failure::Usage(e.what());
  }
  return std::nullopt;
}

}  // namespace commandline
