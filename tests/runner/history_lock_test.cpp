// One writer per history file: a runner appending holds the file's lock, a
// second runner asked to append to it refuses before polling, and what the
// writer stored stays whole, also on a full disk shared with the events.
#include <json/reader.h>

#include "tests/runner/end_to_end.h"
#include "tests/support/small_tmpfs.h"

namespace {

namespace fs = std::filesystem;
using runnertest::ChildProcess;
using runnertest::Count;
using runnertest::HostRun;
using runnertest::kRunLimit;
using runnertest::ReadFile;
using runnertest::RunnerEndToEnd;
using std::chrono::milliseconds;

class HistoryLock : public RunnerEndToEnd {
 protected:
  // Starts a writer and waits until it has stored a record; its output
  // files are returned through `out` and `err`.
  std::unique_ptr<ChildProcess> StartWriter(const std::vector<std::string>& args, fs::path& out,
                                            fs::path& err, const fs::path& history) {
    std::unique_ptr<ChildProcess> writer = StartHost(args);
    out = Output(".out");
    err = Output(".err");
    const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
    std::error_code ec;
    while ((!fs::exists(history, ec) || fs::file_size(history, ec) == 0) &&
           std::chrono::steady_clock::now() < deadline && !writer->Wait(milliseconds(5))) {
    }
    return writer;
  }

  // "history FILE: N records stored": N.
  static long Stored(const std::string& out, const fs::path& history) {
    const std::string line = "history " + history.string() + ": ";
    const std::size_t at = out.find(line);
    if (at == std::string::npos) return -1;
    const std::size_t number = at + line.size();
    const std::size_t end = out.find(" records stored", number);
    return end == std::string::npos ? -1 : std::stol(out.substr(number, end - number));
  }

  static std::string Refusal(const fs::path& history) {
    return history.string() + ": another process is appending to this history file";
  }
};

TEST_F(HistoryLock, ASecondWriterRefusesAndOpenersLoseNothing) {
  const std::string port = StartSimulator();
  std::vector<std::string> args = Polling(port, "1000000");
  args.insert(args.end(),
              {"--interval", "2", "--seconds", "60", "--quiet", "--history", history_.string()});
  fs::path out;
  fs::path err;
  const std::unique_ptr<ChildProcess> writer = StartWriter(args, out, err, history_);

  // Another runner asked to append: status 2, before polling, and before
  // it replaces its events file.
  std::vector<std::string> second = Polling(port, "3");
  second.insert(second.end(), {"--history", history_.string(), "--events", events_.string()});
  const HostRun refused = RunHost(second);
  EXPECT_EQ(refused.status, 2) << refused.out << refused.err;
  EXPECT_NE(refused.err.find(Refusal(history_)), std::string::npos) << refused.err;
  EXPECT_EQ(refused.out.find("[host] round"), std::string::npos) << refused.out;
  EXPECT_FALSE(fs::exists(events_));

  // Many runners that only open the file (and restore from it) while the
  // writer appends: each refuses, none cuts a frame the writer is writing.
  std::vector<std::string> opener = Polling(port, "0");
  opener.insert(opener.end(), {"--history", history_.string(), "--cache", history_.string()});
  int refusals = 0;
  for (int i = 0; i < 200; ++i) {
    const HostRun run = RunHost(opener);
    refusals += run.status == 2 ? 1 : 0;
    EXPECT_EQ(run.err.find("cut off"), std::string::npos) << run.err;
  }
  EXPECT_EQ(refusals, 200);
  // Restoring alone needs no lock.
  std::vector<std::string> reader = Polling(port, "0");
  reader.insert(reader.end(), {"--cache", history_.string()});
  const HostRun restored = RunHost(reader);
  EXPECT_EQ(restored.status, 0) << restored.err;
  EXPECT_NE(restored.out.find("restored the last record of"), std::string::npos) << restored.out;

  writer->Signal(SIGTERM);
  ASSERT_EQ(writer->Wait(kRunLimit), 0) << ReadFile(err);
  const long stored = Stored(ReadFile(out), history_);
  const runner::HistoryScan history = runner::ReadHistory(history_.string());
  EXPECT_GT(stored, 0);
  EXPECT_EQ(history.intact, static_cast<std::size_t>(stored));
  EXPECT_EQ(history.complete, history.intact);
  EXPECT_EQ(history.tail, 0U);
  EXPECT_TRUE(history.warnings.empty()) << history.warnings.front();

  // Nor does it cut a torn last frame: that is the writer's business.
  { std::ofstream(history_, std::ios::app | std::ios::binary) << "M7CL\x01\x02"; }
  const std::string before = ReadFile(history_);
  const HostRun torn = RunHost(reader);
  EXPECT_EQ(torn.status, 0) << torn.err;
  EXPECT_NE(torn.err.find("the last record is torn (6 bytes) and skipped"), std::string::npos)
      << torn.err;
  EXPECT_EQ(ReadFile(history_), before);
}

// A disk that fills while a runner writes the history and the events onto
// it: the records it says it stored are all in the file, whole; the events
// file holds JSON lines only, and the loss is told once. A second runner on
// the same history is refused while the first runs, and after it changes
// nothing of what is stored.
TEST_F(HistoryLock, AFullDiskLosesNoStoredRecordAndNoLineIsHalf) {
  const testsupport::SmallTmpfs disk(64);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  const fs::path history = disk.path() / "h.bin";
  const fs::path events = disk.path() / "events.jsonl";
  const std::string port = StartSimulator();

  std::vector<std::string> args = Polling(port, "300");
  args.insert(args.end(), {"--interval", "1", "--quiet", "--history", history.string(), "--events",
                           events.string()});
  fs::path out;
  fs::path err;
  const std::unique_ptr<ChildProcess> writer = StartWriter(args, out, err, history);
  std::vector<std::string> second = Polling(port, "5");
  second.insert(second.end(), {"--history", history.string()});
  const HostRun refused = RunHost(second);
  EXPECT_EQ(refused.status, 2) << refused.out << refused.err;
  EXPECT_NE(refused.err.find(Refusal(history)), std::string::npos) << refused.err;

  // Not everything it was asked to write could be: status 1.
  ASSERT_EQ(writer->Wait(kRunLimit), 1) << ReadFile(err);
  const std::string writer_out = ReadFile(out);
  const std::string writer_err = ReadFile(err);
  EXPECT_NE(writer_out.find("could not be stored"), std::string::npos) << writer_out;
  EXPECT_EQ(Count(writer_err, "events are being lost"), 1U) << writer_err;
  EXPECT_NE(writer_err.find("events could not be written whole"), std::string::npos) << writer_err;

  const long stored = Stored(writer_out, history);
  const runner::HistoryScan saved = runner::ReadHistory(history.string());
  EXPECT_GT(stored, 0);
  EXPECT_EQ(saved.intact, static_cast<std::size_t>(stored));
  EXPECT_EQ(saved.complete, saved.intact);
  EXPECT_EQ(saved.tail, 0U);

  std::istringstream lines(ReadFile(events));
  std::size_t count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    Json::Value value;
    Json::Reader reader;
    EXPECT_TRUE(reader.parse(line, value, false) && value.isObject()) << line;
  }
  EXPECT_GT(count, 0U);

  // The disk is still full: the next runner stores nothing, and says so,
  // and the frames there stay byte for byte.
  const std::string before = ReadFile(history);
  const HostRun after = RunHost(second);
  EXPECT_EQ(after.status, 1) << after.out << after.err;
  EXPECT_NE(after.err.find("No space left on device"), std::string::npos) << after.err;
  EXPECT_EQ(ReadFile(history), before);
}

}  // namespace
