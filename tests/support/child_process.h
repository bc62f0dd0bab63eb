#pragma once

// A program of the build started by a test, by its path, with its output in
// files or a pipe. The test ends only what it started, by pid.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "unidata/unique_fd.h"

extern char** environ;

namespace testsupport {

// In a cross build the programs under test run under the build's emulator,
// as the test itself does: "qemu-arm|-L|DIR", empty in a native build. The
// kernel then needs no handler of its own for the target's files.
inline std::vector<std::string> EmulatorPrefix() {
  std::vector<std::string> prefix;
#ifdef MELTRIX_TEST_EMULATOR
  std::istringstream parts(MELTRIX_TEST_EMULATOR);
  for (std::string part; std::getline(parts, part, '|');) {
    if (!part.empty()) prefix.push_back(part);
  }
#endif
  return prefix;
}

class ChildProcess {
 public:
  // What a test adds to the child's descriptors after its output is set up.
  using FileActions = std::function<void(posix_spawn_file_actions_t&)>;

  // Standard output goes to `out` or, when `out` is empty, to a pipe read by
  // ReadLine; standard error goes to `err`. argv[0] is the program's path.
  ChildProcess(std::vector<std::string> argv, const std::filesystem::path& out,
               const std::filesystem::path& err, const FileActions& more_actions = {}) {
    const std::vector<std::string> emulator = EmulatorPrefix();
    argv.insert(argv.begin(), emulator.begin(), emulator.end());
    int pipe_fds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out.empty()) {
      if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
      posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    } else {
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (more_actions) more_actions(actions);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (pipe_fds[1] >= 0) close(pipe_fds[1]);
    read_fd_ = unidata::UniqueFd(pipe_fds[0]);
    if (rc != 0) {
      pid_ = -1;
      throw std::runtime_error("cannot start " + argv[0]);
    }
  }
  ~ChildProcess() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  void Signal(int signal_number) const {
    if (!status_) kill(pid_, signal_number);
  }

  // One line of the piped standard output, without its newline.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const std::size_t newline = buffer_.find('\n');
      if (newline != std::string::npos) {
        std::string line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd readable{read_fd_.get(), POLLIN, 0};
      if (poll(&readable, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[256];
      const ssize_t n = read(read_fd_.get(), chunk, sizeof(chunk));
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // The exit status, or -signal when a signal ended it; nothing when it is
  // still running after `timeout`.
  std::optional<int> Wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!status_) {
      int raw = 0;
      const pid_t done = waitpid(pid_, &raw, WNOHANG);
      if (done == pid_) {
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
      } else if (std::chrono::steady_clock::now() >= deadline) {
        return std::nullopt;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  unidata::UniqueFd read_fd_;
  std::string buffer_;
  std::optional<int> status_;
};

}  // namespace testsupport
