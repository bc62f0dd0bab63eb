/*
 * Sends standard output to a file, or to /dev/null for an empty path, while the object lives, and
 * keeps the original for Write and the reports.
 */
#include "tools/runner/stdout_diversion.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "tools/desk/exit_status.h"
#include "tools/desk/failure.h"
#include "tools/desk/output_file.h"
#include "tools/desk/write_all.h"
#include "tools/runner/output.h"

namespace runner {

StdoutDiversion::StdoutDiversion(const std::string& path) {
  const desk::UniqueFd file = desk::OpenStreamedOutput(path.empty() ? "/dev/null" : path);
  // Text already buffered belongs to the original output, so it must leave before the switch.
  std::cout.flush();
  original_ = desk::UniqueFd(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3));
  if (!original_ || ::dup2(file.get(), STDOUT_FILENO) < 0) {
    throw desk::Failure(desk::kExitFailed,
                        std::string("cannot divert standard output: ") + std::strerror(errno));
  }
  previous_report_fd_ = SetReportDescriptor(original_.get());
}

StdoutDiversion::~StdoutDiversion() {
  // Flushed before the descriptor is restored, so diverted text stays in the file.
  std::cout.flush();
  SetReportDescriptor(previous_report_fd_);
  ::dup2(original_.get(), STDOUT_FILENO);
}

void StdoutDiversion::Write(const std::string& text) const {
  // A closed terminal loses the line; the files still get everything.
  desk::WriteAll(original_.get(), text);
}

}  // namespace runner
