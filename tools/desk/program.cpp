#include "tools/desk/program.h"

#include <exception>
#include <iostream>
#include <sstream>

#include "tools/desk/failure.h"

namespace desk {

namespace {

// Lines as wide as the hand-wrapped help around the paragraph.
constexpr std::size_t kColumns = 76;

// `text`'s words, as many on each line as fit in kColumns.
std::string Wrapped(const std::string& text) {
  std::istringstream words(text);
  std::string wrapped;
  std::size_t line = 0;
  for (std::string word; words >> word;) {
    if (line > 0 && line + 1 + word.size() > kColumns) {
      wrapped += '\n';
      line = 0;
    } else if (line > 0) {
      wrapped += ' ';
      ++line;
    }
    wrapped += word;
    line += word.size();
  }
  return wrapped;
}

}  // namespace

std::string ExitStatusParagraph(const ExitStatusMeanings& meanings) {
  std::string paragraph = Wrapped("Exit status: " + std::to_string(kExitOk) + " " + meanings.done +
                                  ", " + std::to_string(kExitFailed) + " " + meanings.failed +
                                  ", " + std::to_string(kExitUsage) + " " + meanings.usage + ".");
  const std::string more = meanings.more;
  if (!more.empty()) paragraph += "\n" + Wrapped(more);
  return paragraph;
}

std::string VersionLine(const ProgramOutput& output) {
  return std::string(output.Name()) + " " + MELTRIX_VERSION;
}

int PrintAnswer(std::ostream& out, std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  WriteLine(out, text);
  return kExitOk;
}

int RunProgram(const ProgramOutput& output, const std::function<int()>& work) {
  try {
    return work();
  } catch (const Failure& e) {
    return output.PrintFailure(std::cerr, e);
  } catch (const std::exception& e) {
    output.PrintMessage(std::cerr, e.what());
    return kExitFailed;
  }
}

}  // namespace desk
