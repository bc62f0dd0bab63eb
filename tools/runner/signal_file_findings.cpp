/*
 * Finds the signal file a device in settings mode 1 would use, tries it with the product's reader
 * and reports what stops its signals from being checked. ReadDeviceSignalFile stops early when
 * there is no file, a .yaml file or a failed parse; otherwise it reads the file again as plain
 * text to find the lines of the [AI] keys. Candidates depend on the current directory at the time
 * of the call, while `start` affects only how paths are shown.
 */
#include "tools/runner/signal_file_findings.h"

#include <exception>

// As in the product's reader: GCC misreads the library's list handling.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <boost/property_tree/ini_parser.hpp>
#pragma GCC diagnostic pop
#include <boost/property_tree/ptree.hpp>

#include "unidata/bounded_file.h"
#include "unidata/signal_file.h"

namespace runner {

namespace fs = std::filesystem;

namespace {

// Strips carriage returns too, so files with CRLF line ends give the same keys.
std::string Trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The line of each key of [AI]: the property tree keeps no lines.
std::map<std::string, std::vector<int>> AiLines(const std::string& text) {
  std::map<std::string, std::vector<int>> lines;
  std::string section;
  int number = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    // The last line may lack a line feed; min turns npos into the end of the text.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = Trim(text.substr(at, end - at));
    at = end + 1;
    // Counted before blank lines and comments are skipped, so numbers match the file.
    ++number;
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    // A lone "[" fails the second test, so the size is at least 2 and the subtraction below cannot
    // wrap.
    if (line.front() == '[' && line.back() == ']') {
      section = Trim(line.substr(1, line.size() - 2));
    } else if (section == "AI" && line.find('=') != std::string::npos) {
      // Splits at the first '='. A repeated key collects all its lines.
      lines[Trim(line.substr(0, line.find('=')))].push_back(number);
    }
  }
  return lines;
}

}  // namespace

std::string ShownPath(const std::string& path, const fs::path& start) {
  const fs::path full = fs::absolute(path).lexically_normal();
  const fs::path relative = full.lexically_relative(start);
  // The path is empty when no relative form exists, and must be tested before its first part is
  // read. From /work, /work/ini/7.ini shows as ini/7.ini; from /work/other it would begin with
  // ".." and is shown in full.
  if (relative.empty() || *relative.begin() == "..") return full.string();
  return relative.string();
}

SignalFileReading ReadDeviceSignalFile(std::uint32_t data_id, const std::string& type,
                                       const Finding& device, const fs::path& start,
                                       Findings& out) {
  SignalFileReading reading;
  const unidata::SignalFile file = unidata::ChooseSignalFile(data_id, type);
  const std::string id = std::to_string(data_id);
  if (file.path.empty()) {
    out.push_back({device.file, device.line,
                   device.text + "settings mode 1 reads a signal file, and none of ini/" + id +
                       ".ini, ini/" + type + ".ini (or .yaml, or under ini/talvor/) exists in " +
                       fs::current_path().string() +
                       ": the device checks no signal; put its [AI] and [ALARM] sections in ini/" +
                       id + ".ini there (or give --workdir)"});
    return reading;
  }
  reading.shown = ShownPath(file.path, start);
  if (file.yaml) {
    out.push_back({reading.shown, 0,
                   device.text +
                       "the signal file chosen is a .yaml file, which the plug-in "
                       "never reads: the device checks no signal; write it as ini/" +
                       id + ".ini and remove the .yaml file"});
    return reading;
  }
  const auto refused = [&](int line, const std::string& what) {
    reading.refused = true;
    out.push_back({reading.shown, line,
                   device.text + what +
                       ": InitSetting throws, so a host does not take the device and the runner "
                       "refuses it (status 2)"});
  };
  try {
    const boost::property_tree::ptree tree = unidata::ReadSignalFile(file.path);
    for (const char* section : {"AI", "ALARM"}) {
      // No return here: a file lacking both sections gets two findings, and its [AI] lines are
      // still collected.
      if (!tree.get_child_optional(section)) {
        refused(0, std::string("there is no [") + section +
                       "] section, or it is empty, which the reader drops (write one with at least "
                       "one line)");
      }
    }
  } catch (const boost::property_tree::ini_parser_error& e) {
    // Must precede the std::exception handler, which would also catch this type and lose the line.
    refused(static_cast<int>(e.line()), e.message());
    return reading;
  } catch (const std::exception& e) {
    refused(0, e.what());
    return reading;
  }
  const unidata::FileRead content =
      unidata::ReadRegularFile(file.path, unidata::kMaxSignalFileBytes);
  // A failed second read just leaves the lines empty.
  if (content.status == unidata::FileStatus::kOk) reading.ai_lines = AiLines(content.bytes);
  return reading;
}

}  // namespace runner
