#include "values/map_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "values/register_map.h"

namespace registermap {

namespace {

// The open descriptor of the map, closed on every way out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

MapFileText Refused(const std::string& path, const std::string& why) {
  return {false, {}, path + ": " + why};
}

std::string Reason() { return std::strerror(errno); }

}  // namespace

MapFileText ReadMapFile(const std::string& path) {
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) return Refused(path, "cannot open the register map: " + Reason());
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) {
    return Refused(path, "cannot read the register map: " + Reason());
  }
  if (S_ISDIR(info.st_mode)) return Refused(path, "is a directory, not a register map");
  if (!S_ISREG(info.st_mode)) return Refused(path, "not a regular file, so not a register map");
  const std::string too_large =
      "larger than " + std::to_string(kMaxMapBytes) + " bytes, so not a register map";
  if (static_cast<std::uintmax_t>(info.st_size) > kMaxMapBytes) return Refused(path, too_large);

  // One byte more than the limit, to see a file that grew since fstat.
  MapFileText text;
  text.bytes.resize(kMaxMapBytes + 1);
  std::size_t size = 0;
  while (size < text.bytes.size()) {
    const ssize_t got = ::read(file.get(), &text.bytes[size], text.bytes.size() - size);
    if (got == 0) break;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Refused(path, "cannot read the register map: " + Reason());
    size += static_cast<std::size_t>(got);
  }
  if (size > kMaxMapBytes) return Refused(path, too_large);
  text.bytes.resize(size);
  text.ok = true;
  return text;
}

}  // namespace registermap
