#include "unidata/signal_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <locale>
#include <optional>
#include <sstream>
#include <utility>

// GCC's null-dereference analysis misreads the reader's list handling once
// inlined; the warning is about the library, not about this code.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <boost/property_tree/ini_parser.hpp>
#pragma GCC diagnostic pop

namespace unidata {

namespace {

// An open descriptor, closed when it goes out of scope.
class ScopedDescriptor {
 public:
  explicit ScopedDescriptor(int fd) : fd_(fd) {}
  ~ScopedDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  ScopedDescriptor(const ScopedDescriptor&) = delete;
  ScopedDescriptor& operator=(const ScopedDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The whole content of a regular file of at most kMaxSignalFileBytes;
// nothing for anything else. Opening does not wait for a FIFO's writer, and
// what is checked is the file that was opened, not the name.
std::optional<std::string> ReadRegularFile(const std::string& path) {
  const ScopedDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) return std::nullopt;
  struct stat status {};
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  if (status.st_size < 0 || static_cast<std::size_t>(status.st_size) > kMaxSignalFileBytes) {
    return std::nullopt;
  }

  // One byte more than the limit, to see a file that grew since fstat.
  std::string content(kMaxSignalFileBytes + 1, '\0');
  std::size_t size = 0;
  while (size < content.size()) {
    const ssize_t got = ::read(file.get(), &content[size], content.size() - size);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    size += static_cast<std::size_t>(got);
  }
  if (size > kMaxSignalFileBytes) return std::nullopt;
  content.resize(size);
  return content;
}

}  // namespace

SignalFile ChooseSignalFile(std::uint32_t data_id, const std::string& device_type) {
  const std::string stems[] = {std::to_string(data_id), device_type};
  for (const char* directory : {"./ini/", "./ini/talvor/"}) {
    for (const std::string& stem : stems) {
      for (const bool yaml : {true, false}) {
        std::string path = directory + stem + (yaml ? ".yaml" : ".ini");
        if (::access(path.c_str(), F_OK) == 0) return {std::move(path), yaml};
      }
    }
  }
  return {};
}

boost::property_tree::ptree ReadSignalFile(const std::string& path) {
  using boost::property_tree::ini_parser_error;
  const std::optional<std::string> content = ReadRegularFile(path);
  if (!content) throw ini_parser_error("cannot open file", path, 0);

  // As the reader's own file overload does: the stream gets the locale, and
  // its errors get the file name.
  std::istringstream stream(*content);
  stream.imbue(std::locale());
  boost::property_tree::ptree tree;
  try {
    boost::property_tree::ini_parser::read_ini(stream, tree);
  } catch (const ini_parser_error& error) {
    throw ini_parser_error(error.message(), path, error.line());
  }
  return tree;
}

}  // namespace unidata
