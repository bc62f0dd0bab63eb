#include "tools/runner/plugin_lines.h"

#include <algorithm>
#include <cstddef>

#include "tools/desk/terminal_text.h"

namespace runner {

namespace {

// A line longer than this is kept only this far: a plug-in that never ends
// a line cannot make the runner's memory grow.
constexpr std::size_t kLongestLine = 4096;

}  // namespace

PluginLines::PluginLines(std::ostream& stream) : stream_(stream), previous_(stream.rdbuf(this)) {}

PluginLines::~PluginLines() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    Relay();  // a line the plug-in left unended
  }
  stream_.rdbuf(previous_);
}

void PluginLines::Watch(int index, const std::string& prefix) {
  const std::lock_guard<std::mutex> lock(mutex_);
  watched_[index] = Watched{prefix, {}};
}

std::string PluginLines::Last(int index) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = watched_.find(index);
  return found == watched_.end() ? std::string() : found->second.last;
}

void PluginLines::Forget(int index) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = watched_.find(index);
  if (found != watched_.end()) found->second.last.clear();
}

void PluginLines::Relay() {
  if (relayed_.empty()) return;
  const std::string shown = desk::ShownText(relayed_);
  previous_->sputn(shown.data(), static_cast<std::streamsize>(shown.size()));
  relayed_.clear();
}

void PluginLines::SendOn(bool send_on) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!send_on) Relay();  // what was written before goes on
  send_on_ = send_on;
}

void PluginLines::Pass(const char* text, std::streamsize size) {
  if (!send_on_) return;
  // The plug-in writes each line in one call (unidata::LogLine): a line
  // break ends a line only as the last byte of a write. One inside a write
  // came from what the line quotes (an "ID" of the configuration) and is
  // shown, so that no file begins a line of its own.
  const bool ends_line = size > 0 && text[size - 1] == '\n';
  relayed_.append(text, static_cast<std::size_t>(size) - (ends_line ? 1 : 0));
  // A line without end goes on in parts of a bounded size.
  if (ends_line || relayed_.size() >= kLongestLine) Relay();
  if (ends_line) previous_->sputc('\n');
}

std::uint64_t PluginLines::Mark() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

std::vector<std::string> PluginLines::LinesSince(std::uint64_t mark) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const std::uint64_t first = lines_ - kept_.size();
  const auto skip = static_cast<std::size_t>(mark > first ? std::min(mark, lines_) - first : 0);
  return std::vector<std::string>(kept_.begin() + static_cast<std::ptrdiff_t>(skip), kept_.end());
}

void PluginLines::Take(const char* text, std::streamsize size) {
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
    if (kept_.size() > kKeptLines) kept_.pop_front();
    ++lines_;
    line_.clear();
    text = newline + 1;
  }
}

int PluginLines::overflow(int c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char character = traits_type::to_char_type(c);
  const std::lock_guard<std::mutex> lock(mutex_);
  Take(&character, 1);
  return c;
}

std::streamsize PluginLines::xsputn(const char* text, std::streamsize size) {
  const std::lock_guard<std::mutex> lock(mutex_);
  Take(text, size);
  return size;
}

int PluginLines::sync() {
  const std::lock_guard<std::mutex> lock(mutex_);
  Relay();
  return send_on_ ? previous_->pubsync() : 0;
}

}  // namespace runner
