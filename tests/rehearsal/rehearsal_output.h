// What the rehearsal tests read back from a finished meltrix7c-host
// --rehearse: its files, its timeline lines, and the programs of the build
// machine that check a picture.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace rehearsal_test {

inline std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The timeline lines of the runner's output, without their prefix.
inline std::vector<std::string> Changes(const std::string& out) {
  std::vector<std::string> changes;
  for (const std::string& line : Lines(out)) {
    if (line.find(" -> ") != std::string::npos) changes.push_back(line.substr(7));
  }
  return changes;
}

inline std::optional<std::string> FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (access((dir + "/" + program).c_str(), X_OK) == 0) return dir + "/" + program;
  }
  return std::nullopt;
}

inline bool OnPath(const std::string& program) { return FindOnPath(program).has_value(); }

// A program of the build machine (not under a cross build's emulator).
inline int RunNative(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace rehearsal_test
