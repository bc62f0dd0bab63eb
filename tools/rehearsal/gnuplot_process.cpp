#include "tools/rehearsal/gnuplot_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "tools/desk/exit_status.h"
#include "tools/desk/failure.h"
#include "tools/desk/unique_fd.h"
#include "tools/desk/utf8_text.h"
#include "tools/desk/write_all.h"

extern char** environ;

namespace rehearsal {

std::optional<std::string> FindGnuplot() {
  const char* const path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // The <= lets an empty last entry count: for "/usr/bin:" start reaches 9, the size, and
  // "./gnuplot" is tried. An empty entry means the current directory.
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(start, end - start);
    const std::string candidate = (dir.empty() ? "." : dir) + "/gnuplot";
    std::error_code ec;
    // access with X_OK also succeeds for a directory that can be searched, hence the second test.
    if (::access(candidate.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(candidate, ec)) {
      return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

namespace {

// The spawn's attributes: a process group of its own, and the stop signals
// back to their defaults (the runner catches them; gnuplot must not).
class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawnattr_init(&attributes_);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes_, &defaults);
    // Group 0 makes the child the leader of a new group whose id is its own pid.
    posix_spawnattr_setpgroup(&attributes_, 0);
    // Without these flags posix_spawn ignores the group and the signal set stored above.
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
};

// Starts gnuplot reading `input` and writing `output`; its pid. Throws when
// it cannot start.
pid_t SpawnGnuplot(const std::string& gnuplot, int input, int output, int messages) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  if (messages >= 0) posix_spawn_file_actions_adddup2(&actions, messages, STDERR_FILENO);
  const SpawnAttributes attributes;
  std::string name = "gnuplot";
  char* const argv[] = {name.data(), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, gnuplot.c_str(), &actions, attributes.get(), argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0)
    throw desk::Failure(desk::kExitFailed, gnuplot + ": cannot start it: " + std::strerror(rc));
  return pid;
}

// Waits for the child through stop signals, which interrupt waitpid.
int WaitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

// Where gnuplot's messages go: a file in memory, read only when it failed,
// so that the warnings of a picture it drew do not reach the terminal. -1
// when none can be made: then they go to standard error as they come.
desk::UniqueFd MessagesFile() { return desk::UniqueFd(::memfd_create("gnuplot", MFD_CLOEXEC)); }

// The messages gnuplot wrote, as text a terminal shows as it is: valid
// UTF-8, control characters other than line breaks and tabs as "\xHH".
// At most the first 64 KiB.
std::string MessagesOf(int fd) {
  constexpr std::size_t kMost = 64 * 1024;
  std::string text(kMost, '\0');
  const ssize_t got = ::pread(fd, text.data(), text.size(), 0);
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  std::string shown;
  for (const char c : desk::ValidUtf8(text)) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\n' && c != '\t') || byte == 0x7F) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      shown += "\\x";
      shown += kHex[byte >> 4U];
      shown += kHex[byte & 0xFU];
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace

void DrawWithGnuplot(const std::string& gnuplot, const std::string& script, desk::OutputFile& svg) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    const std::string reason = std::strerror(errno);
    svg.Discard();
    throw desk::Failure(desk::kExitFailed, "cannot make a pipe for gnuplot: " + reason);
  }
  desk::UniqueFd read_end(pipe_fds[0]);
  desk::UniqueFd write_end(pipe_fds[1]);
  const desk::UniqueFd messages = MessagesFile();
  pid_t pid = -1;
  try {
    pid = SpawnGnuplot(gnuplot, read_end.get(), svg.Fd(), messages.get());
  } catch (const desk::Failure&) {
    svg.Discard();
    throw;
  }
  read_end.Reset();
  const bool written = desk::WriteAll(write_end.get(), script) == script.size();
  write_end.Reset();  // end of the script
  const int status = WaitFor(pid);
  if (!written || status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    svg.Discard();
    if (messages.get() >= 0) {
      const std::string said = MessagesOf(messages.get());
      std::cerr << said << (said.empty() || said.back() == '\n' ? "" : "\n") << std::flush;
    }
    throw desk::Failure(
        desk::kExitFailed,
        gnuplot + " did not draw the picture (" +
            (written ? "it failed, see its message above" : "it stopped reading the script") + ")");
  }
  svg.Commit();
}

}  // namespace rehearsal
