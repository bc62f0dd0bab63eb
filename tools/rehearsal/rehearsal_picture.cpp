#include "tools/rehearsal/rehearsal_picture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "tools/desk/unique_fd.h"

extern char** environ;

namespace runner {

namespace {

constexpr const char* kValueColour = "#1f5fa8";
constexpr const char* kLimitColour = "#b00020";
constexpr const char* kBandColour = "#f6c36b";
constexpr const char* kSpanColour = "#f08080";
constexpr int kPanelHeight = 260;
constexpr int kWidth = 1000;

std::string Number(double value) {
  std::array<char, 32> text{};
  const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
  return std::string(text.data(), result.ptr);
}

std::string Number(float value) {
  std::array<char, 32> text{};
  const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
  return std::string(text.data(), result.ptr);
}

// The lowest and the highest value of every slice, in the order they came.
std::vector<std::pair<StampSeconds, double>> Thin(
    const std::vector<std::pair<StampSeconds, double>>& values, StampSeconds first,
    StampSeconds last, int columns) {
  if (values.size() <= static_cast<std::size_t>(2 * columns)) return values;
  const double width = static_cast<double>(std::max<StampSeconds>(last - first, 1)) / columns;
  std::vector<std::pair<StampSeconds, double>> thinned;
  std::size_t i = 0;
  while (i < values.size()) {
    const auto slice = static_cast<long long>(static_cast<double>(values[i].first - first) / width);
    std::size_t low = i;
    std::size_t high = i;
    std::size_t j = i;
    for (; j < values.size() &&
           static_cast<long long>(static_cast<double>(values[j].first - first) / width) == slice;
         ++j) {
      if (values[j].second < values[low].second) low = j;
      if (values[j].second > values[high].second) high = j;
    }
    thinned.push_back(values[std::min(low, high)]);
    if (low != high) thinned.push_back(values[std::max(low, high)]);
    i = j;
  }
  return thinned;
}

void Panel(std::string& script, const PicturePanel& panel, std::size_t number) {
  const std::string block = "$values" + std::to_string(number);
  script += block + " << EOD\n";
  for (const auto& [time, value] : panel.values) {
    script += std::to_string(time) + " " + Number(value) + "\n";
  }
  script += "EOD\n";
  script += "set title " + GnuplotString(panel.signal) + "\n";
  int object = 0;
  for (const auto& [from, to] : panel.spans) {
    script += "set object " + std::to_string(++object) + " rect from '" + std::to_string(from) +
              "', graph 0 to '" + std::to_string(std::max(to, from + 1)) + "', graph 1 fc rgb '" +
              kSpanColour + "' fs solid 0.35 noborder behind\n";
  }
  for (const ThresholdLimit& limit : panel.limits) {
    const float low = std::min(limit.value, limit.recover);
    const float high = std::max(limit.value, limit.recover);
    script += "set object " + std::to_string(++object) + " rect from graph 0, first " +
              Number(low) + " to graph 1, first " + Number(high) + " fc rgb '" + kBandColour +
              "' fs solid 0.45 noborder behind\n";
  }
  script +=
      "plot " + block + " using 1:2 with lines lw 1.5 lc rgb '" + kValueColour + "' title 'value'";
  for (const ThresholdLimit& limit : panel.limits) {
    const std::string name = limit.kind + " " + limit.alarm_id;
    script += ", \\\n  " + Number(limit.value) + " with lines lw 1.2 lc rgb '" + kLimitColour +
              "' title " + GnuplotString(name + ": raised at " + Number(limit.value));
    script += ", \\\n  " + Number(limit.recover) + " with lines lw 1.2 dt 2 lc rgb '" +
              kLimitColour + "' title " +
              GnuplotString(name + ": cleared at " + Number(limit.recover));
  }
  if (!panel.limits.empty()) {
    script += ", \\\n  NaN with boxes fs solid 0.45 noborder lc rgb '" + std::string(kBandColour) +
              "' title 'hysteresis band'";
  }
  if (!panel.spans.empty()) {
    script += ", \\\n  NaN with boxes fs solid 0.35 noborder lc rgb '" + std::string(kSpanColour) +
              "' title 'alarm raised'";
  }
  script += "\n";
  for (int k = 1; k <= object; ++k) script += "unset object " + std::to_string(k) + "\n";
}

}  // namespace

std::vector<PicturePanel> PicturePanels(
    const RehearsalTimeline& timeline,
    const std::map<std::string, std::vector<ThresholdLimit>>& limits, int columns) {
  std::vector<PicturePanel> panels;
  const StampSeconds first = timeline.First().value_or(0);
  const StampSeconds last = timeline.Last().value_or(first);
  for (const auto& [signal, values] : timeline.Samples()) {
    PicturePanel panel;
    panel.signal = signal;
    panel.values = Thin(values, first, last, columns);
    const auto found = limits.find(signal);
    if (found != limits.end()) panel.limits = found->second;
    for (const AlarmSpan& span : timeline.Spans()) {
      if (span.signal == signal) panel.spans.emplace_back(span.from, span.to);
    }
    panels.push_back(std::move(panel));
  }
  return panels;
}

std::string GnuplotString(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\'') {
      quoted += "''";
    } else if (byte < 0x20 || byte == 0x7F) {
      quoted += '?';
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string GnuplotScript(const std::vector<PicturePanel>& panels, const std::string& title) {
  const std::size_t rows = std::max<std::size_t>(panels.size(), 1);
  std::string script;
  script += "set terminal svg size " + std::to_string(kWidth) + "," +
            std::to_string(kPanelHeight * rows + 40) +
            " dynamic noenhanced font 'sans,11' background '#ffffff'\n";
  script += "set encoding utf8\n";
  script += "set xdata time\nset timefmt '%s'\nset format x '%H:%M'\n";
  script += "set grid\nset key outside right top vertical Left reverse noautotitle\n";
  script += "set lmargin 10\nset rmargin 36\n";
  script +=
      "set multiplot layout " + std::to_string(rows) + ",1 title " + GnuplotString(title) + "\n";
  for (std::size_t i = 0; i < panels.size(); ++i) Panel(script, panels[i], i + 1);
  script += "unset multiplot\n";
  return script;
}

std::optional<std::string> FindGnuplot() {
  const char* const path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(start, end - start);
    const std::string candidate = (dir.empty() ? "." : dir) + "/gnuplot";
    std::error_code ec;
    if (::access(candidate.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(candidate, ec)) {
      return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

namespace {

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Starts gnuplot reading `input` and writing `output`; its pid, or -1.
pid_t SpawnGnuplot(const std::string& gnuplot, int input, int output, std::string& error) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  std::string name = "gnuplot";
  char* const argv[] = {name.data(), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, gnuplot.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    error = gnuplot + ": cannot start it: " + std::strerror(rc);
    return -1;
  }
  return pid;
}

int WaitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

}  // namespace

bool DrawWithGnuplot(const std::string& gnuplot, const std::string& script,
                     const std::string& svg_path, std::string& error) {
  const std::string part = svg_path + ".part";
  desk::UniqueFd output(::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!output) {
    error = part + ": cannot write it: " + std::strerror(errno);
    return false;
  }
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe for gnuplot: ") + std::strerror(errno);
    ::unlink(part.c_str());
    return false;
  }
  desk::UniqueFd read_end(pipe_fds[0]);
  desk::UniqueFd write_end(pipe_fds[1]);
  const pid_t pid = SpawnGnuplot(gnuplot, read_end.get(), output.get(), error);
  read_end.Reset();
  output.Reset();
  if (pid < 0) {
    ::unlink(part.c_str());
    return false;
  }
  const bool written = WriteAll(write_end.get(), script);
  write_end.Reset();  // end of the script
  const int status = WaitFor(pid);
  if (!written || status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error = gnuplot + " did not draw the picture (" +
            (written ? "it failed, see its message above" : "it stopped reading the script") + ")";
    ::unlink(part.c_str());
    return false;
  }
  if (std::rename(part.c_str(), svg_path.c_str()) != 0) {
    error = svg_path + ": cannot write it: " + std::strerror(errno);
    ::unlink(part.c_str());
    return false;
  }
  return true;
}

}  // namespace runner
