// The one bounded reader of whole files: what it takes, what it refuses at
// once (never waiting on a FIFO, never reading a device without end), and
// the one descriptor owner it hands out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>

#include "tests/support/temp_dir.h"
#include "unidata/bounded_file.h"
#include "unidata/unique_fd.h"

namespace {

using unidata::FileStatus;

constexpr std::size_t kCap = 16;

TEST(BoundedFile, ReadsARegularFileUpToTheCallersCapAndRefusesTheRest) {
  const testsupport::TempDir dir;
  const std::string fifo = (dir.path() / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string fifo_link = (dir.path() / "fifo-link").string();
  std::filesystem::create_symlink(fifo, fifo_link);
  const std::string exact = dir.Write("exact", std::string(kCap, 'x')).string();
  const std::string nul = dir.Write("nul", std::string("a\0b", 3)).string();
  const std::string file = dir.Write("file", "x").string();
  const struct {
    std::string path;
    std::size_t cap;
    FileStatus status;
    std::string bytes;  // with kOk
  } cases[] = {
      {exact, kCap, FileStatus::kOk, std::string(kCap, 'x')},
      {exact, kCap - 1, FileStatus::kTooLarge, ""},
      {exact, std::numeric_limits<std::size_t>::max(), FileStatus::kOk, std::string(kCap, 'x')},
      {dir.Write("empty", "").string(), 0, FileStatus::kOk, ""},
      {nul, kCap, FileStatus::kOk, std::string("a\0b", 3)},
      {(dir.path() / "none").string(), kCap, FileStatus::kMissing, ""},
      {file + "/child", kCap, FileStatus::kFailed, ""},
      {dir.path().string(), kCap, FileStatus::kDirectory, ""},
      // Nobody writes: opening and refusing must not wait for a writer.
      {fifo, kCap, FileStatus::kNotRegular, ""},
      // What is checked is the file opened, not the name.
      {fifo_link, kCap, FileStatus::kNotRegular, ""},
      {"/dev/zero", kCap, FileStatus::kNotRegular, ""},
      // Regular, but fstat says 0 bytes: the read, not fstat, sees it is
      // larger than the cap, as it would see a file that grows.
      {"/proc/self/status", kCap, FileStatus::kTooLarge, ""},
  };
  for (const auto& c : cases) {
    const unidata::FileRead read = unidata::ReadRegularFile(c.path, c.cap);
    EXPECT_EQ(read.status, c.status) << c.path << " cap " << c.cap;
    EXPECT_EQ(read.bytes, c.bytes) << c.path << " cap " << c.cap;
    const bool has_reason = c.status == FileStatus::kMissing || c.status == FileStatus::kFailed;
    EXPECT_EQ(read.error.empty(), !has_reason) << c.path << ": " << read.error;
  }
}

TEST(BoundedFile, ReadsAFileLargerThanFstatSaidWhileItFitsTheCap) {
  const unidata::FileRead status = unidata::ReadRegularFile("/proc/self/status", 1 << 20);
  ASSERT_EQ(status.status, FileStatus::kOk);
  EXPECT_EQ(status.bytes.rfind("Name:", 0), 0U) << status.bytes.substr(0, 40);
}

bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

TEST(BoundedFile, OpensARegularFileCloseOnExecAndClosesItWithItsOwner) {
  const testsupport::TempDir dir;
  unidata::OpenedFile file = unidata::OpenRegularFile(dir.Write("h.bin", "M7CK").string());
  ASSERT_EQ(file.status, FileStatus::kOk);
  const int fd = file.fd.get();
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  {
    const unidata::UniqueFd moved = std::move(file.fd);
    EXPECT_FALSE(file.fd);  // NOLINT(bugprone-use-after-move): the moved-from owner is empty
    char head[4] = {};
    EXPECT_EQ(::read(moved.get(), head, sizeof(head)), 4);
    EXPECT_EQ(std::string(head, 4), "M7CK");
  }
  EXPECT_FALSE(IsOpen(fd));
  EXPECT_FALSE(unidata::OpenRegularFile("/dev/zero").fd);

  // Released, the descriptor outlives its owner and is the caller's to close.
  int released = -1;
  {
    unidata::UniqueFd owner = unidata::OpenRegularFile(dir.Write("r.bin", "r").string()).fd;
    released = owner.Release();
    EXPECT_FALSE(owner);
  }
  EXPECT_TRUE(IsOpen(released));
  unidata::UniqueFd(released).Reset();
  EXPECT_FALSE(IsOpen(released));
}

}  // namespace
