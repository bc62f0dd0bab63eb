#include "tools/runner/plugin_output.h"

#include <unistd.h>

#include <algorithm>

#include "tools/desk/output_file.h"
#include "tools/desk/terminal_text.h"
#include "tools/desk/write_all.h"

namespace runner {

namespace {

// A line longer than this is kept only this far, and relayed in parts of
// this size: a plug-in that never ends a line cannot make the runner's
// memory grow.
constexpr std::size_t kLongestLine = 4096;

desk::UniqueFd FileOf(const PluginOutput::Destination& destination) {
  if (destination.kind != PluginOutput::Destination::Kind::kFile) return desk::UniqueFd();
  return desk::OpenStreamedOutput(destination.path);
}

int DescriptorOf(const PluginOutput::Destination& destination, const desk::UniqueFd& file) {
  switch (destination.kind) {
    case PluginOutput::Destination::Kind::kTerminal:
      return STDOUT_FILENO;
    case PluginOutput::Destination::Kind::kFile:
      return file.get();
    case PluginOutput::Destination::Kind::kNowhere:
      break;
  }
  return -1;
}

}  // namespace

PluginOutput::Destination PluginOutput::Destination::Of(bool quiet, const std::string& log) {
  if (!log.empty()) return File(log);
  return quiet ? Nowhere() : Terminal();
}

PluginOutput::PluginOutput(std::ostream& stream, const Destination& destination,
                           std::size_t kept_lines)
    : stream_(stream),
      file_(FileOf(destination)),
      fd_(DescriptorOf(destination, file_)),
      kept_lines_(kept_lines),
      previous_(stream.rdbuf(this)) {}

PluginOutput::~PluginOutput() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    Relay("");  // a line the plug-in left unended
  }
  stream_.rdbuf(previous_);
}

void PluginOutput::Watch(int index, const std::string& prefix) {
  const std::lock_guard<std::mutex> lock(mutex_);
  watched_[index] = Watched{prefix, {}};
}

std::string PluginOutput::Last(int index) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = watched_.find(index);
  return found == watched_.end() ? std::string() : found->second.last;
}

void PluginOutput::Forget(int index) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = watched_.find(index);
  if (found != watched_.end()) found->second.last.clear();
}

std::uint64_t PluginOutput::Mark() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

std::vector<std::string> PluginOutput::LinesSince(std::uint64_t mark) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const std::uint64_t first = lines_ - kept_.size();
  const auto skip = static_cast<std::size_t>(mark > first ? std::min(mark, lines_) - first : 0);
  return std::vector<std::string>(kept_.begin() + static_cast<std::ptrdiff_t>(skip), kept_.end());
}

void PluginOutput::Relay(const char* end) {
  if (relayed_.empty() && *end == '\0') return;
  // One write for the line and its end: a line of the runner's, written to
  // the same descriptor from another thread, comes before or after it. A
  // closed terminal or a full disk loses the line; the run goes on.
  desk::WriteAll(fd_, desk::ShownText(relayed_) + end);
  relayed_.clear();
}

void PluginOutput::Pass(const char* text, std::streamsize size) {
  if (fd_ < 0) return;  // read along all the same, but no line costs a write
  // The plug-in writes each line in one call (unidata::LogLine): a line
  // break ends a line only as the last byte of a write. One inside a write
  // came from what the line quotes (an "ID" of the configuration) and is
  // shown, so that no file begins a line of its own.
  const bool ends_line = size > 0 && text[size - 1] == '\n';
  relayed_.append(text, static_cast<std::size_t>(size) - (ends_line ? 1 : 0));
  // A line without end goes on in parts of a bounded size.
  if (ends_line) {
    Relay("\n");
  } else if (relayed_.size() >= kLongestLine) {
    Relay("");
  }
}

void PluginOutput::Take(const char* text, std::streamsize size) {
  Pass(text, size);
  const char* const end = text + size;
  while (text != end) {
    const char* const newline = std::find(text, end, '\n');
    const std::size_t room = kLongestLine - std::min(kLongestLine, line_.size());
    line_.append(text, std::min(room, static_cast<std::size_t>(newline - text)));
    if (newline == end) return;
    for (auto& entry : watched_) {
      Watched& device = entry.second;
      if (line_.compare(0, device.prefix.size(), device.prefix) == 0) {
        device.last = line_.substr(device.prefix.size());
      }
    }
    kept_.push_back(line_);
    if (kept_.size() > kept_lines_) kept_.pop_front();
    ++lines_;
    line_.clear();
    text = newline + 1;
  }
}

int PluginOutput::overflow(int c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char character = traits_type::to_char_type(c);
  const std::lock_guard<std::mutex> lock(mutex_);
  Take(&character, 1);
  return c;
}

std::streamsize PluginOutput::xsputn(const char* text, std::streamsize size) {
  const std::lock_guard<std::mutex> lock(mutex_);
  Take(text, size);
  return size;
}

int PluginOutput::sync() {
  // Each ended line went out as it ended; a flush sends on a line not
  // ended yet, as far as it goes.
  const std::lock_guard<std::mutex> lock(mutex_);
  if (fd_ >= 0) Relay("");
  return 0;
}

}  // namespace runner
