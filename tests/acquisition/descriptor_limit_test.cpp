// The host process with every descriptor below FD_SETSIZE in use: libmodbus
// waits with select(), whose fd_set holds no higher number, so the round's
// socket must be below it or the round must fail cleanly. A child process
// (the host runner) is started with the descriptors already taken.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/select.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tools/field-unit-server/field_unit_server.h"

namespace {

constexpr int kHighestTaken = FD_SETSIZE + 76;  // well past the fd_set
// The runner keeps a few descriptors of its own (signal pipe, files); the
// rest of this range stays free for the rounds.
constexpr int kFreeFrom = FD_SETSIZE / 2;
constexpr int kFreeCount = 16;

std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++count;
  return count;
}

struct HostRun {
  std::optional<int> status;  // exit status, -signal, none when it did not end
  std::string out;
};

// Runs the host runner with descriptors 3 to kHighestTaken open on
// /dev/null, all but `free_count` from kFreeFrom on.
HostRun RunHostWithDescriptorsTaken(const std::vector<std::string>& args, int free_count,
                                    const testsupport::TempDir& dir) {
  const std::filesystem::path out = dir.path() / "host.out";
  const std::filesystem::path err = dir.path() / "host.err";
  std::vector<std::string> argv{MELTRIX_HOST_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  testsupport::ChildProcess host(argv, out, err, [free_count](posix_spawn_file_actions_t& actions) {
    posix_spawn_file_actions_addopen(&actions, 3, "/dev/null", O_RDONLY, 0);
    for (int fd = 4; fd <= kHighestTaken; ++fd) {
      if (fd >= kFreeFrom && fd < kFreeFrom + free_count) {
        posix_spawn_file_actions_addclose(&actions, fd);
      } else {
        posix_spawn_file_actions_adddup2(&actions, 3, fd);
      }
    }
  });
  HostRun run;
  run.status = host.Wait(std::chrono::seconds(60));
  run.out = testsupport::ReadFile(out) + (run.status ? testsupport::ReadFile(err) : "");
  return run;
}

TEST(DescriptorLimit, RoundsFailCleanlyWithNoLowDescriptorFreeAndSucceedWithSome) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= rlim_t{kHighestTaken + 16})
    GTEST_SKIP() << "the hard descriptor limit is " << limit.rlim_max;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= rlim_t{kHighestTaken + 16}) {
    limit.rlim_cur = kHighestTaken + 64;  // the child inherits it
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  }

  struct Case {
    const char* name;
    int free_count;
    bool polls;
  };
  const Case cases[] = {
      {"none free below FD_SETSIZE", 0, false},
      {"a few free", kFreeCount, true},
  };
  constexpr int kRounds = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    fieldunitserver::FieldUnitServer server(fieldunitserver::Options{});
    const std::string config =
        dir.Write("unit.json", R"({"data_id": 5156, "ip": "127.0.0.1", "port": )" +
                                   std::to_string(server.port()) + "}")
            .string();

    const HostRun run =
        RunHostWithDescriptorsTaken({"--config", config, "--workdir", dir.path().string(),
                                     "--rounds", std::to_string(kRounds), "--interval", "0"},
                                    c.free_count, dir);

    ASSERT_TRUE(run.status) << "the runner did not end\n" << run.out;
    EXPECT_EQ(*run.status, 0) << run.out;
    EXPECT_EQ(Occurrences(run.out, "published in"), c.polls ? kRounds : 0U) << run.out;
    EXPECT_EQ(Occurrences(run.out, "failed in"), c.polls ? 0U : kRounds) << run.out;
    // Every failed round says why, and the next one tries again; the
    // runner's line of the round says it too.
    const std::string why = ": no descriptor below " + std::to_string(FD_SETSIZE);
    EXPECT_EQ(
        Occurrences(run.out, "\nmeltrix7c_1 127.0.0.1:" + std::to_string(server.port()) + why),
        c.polls ? 0U : kRounds)
        << run.out;
    EXPECT_EQ(Occurrences(run.out, "(no record published; " + why.substr(2)),
              c.polls ? 0U : kRounds)
        << run.out;
    EXPECT_EQ(server.ConnectionsAccepted(), c.polls ? kRounds : 0);
  }
}

}  // namespace
