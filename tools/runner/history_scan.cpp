#include "tools/runner/history_scan.h"

#include <memory>

#include "tools/desk/failure.h"
#include "tools/history-file/history_reader.h"

namespace runner {

namespace {

// Far more than a person reads; the rest are counted.
constexpr std::size_t kMaxWarnings = 50;

// Devices not kept are counted without their records, up to this many.
constexpr std::size_t kMaxOtherDevices = 65536;

// Adds what the scan reads frame by frame.
class ScanBuilder {
 public:
  ScanBuilder(HistoryScan& scan, const KeepRecords& keep) : scan_(scan), keep_(keep) {}

  void Add(const historyfile::HistoryReader::Frame& frame) {
    if (frame.content) {
      AddIntact(frame.number, *frame.content);
      return;
    }
    if (frame.state == historyfile::HistoryReader::Frame::State::kTorn) {
      scan_.tail = frame.size;
    } else {
      ++scan_.complete;
    }
    if (scan_.warnings.size() < kMaxWarnings) {
      scan_.warnings.push_back(frame.warning);
    } else {
      ++unsaid_;
    }
  }

  void Finish(const std::string& path) {
    if (unsaid_ == 0) return;
    scan_.warnings.push_back(path + ": " + std::to_string(unsaid_) +
                             " more damaged or torn frames are skipped");
  }

 private:
  void AddIntact(std::size_t number, const historyfile::FrameContent& content) {
    ++scan_.complete;
    ++scan_.intact;
    const bool kept = !keep_ || keep_(content.Keyed(), content.device);
    SavedRecord* const saved = Entry(content, kept);
    if (saved == nullptr) return;
    saved->frame = number - 1;
    if (kept) saved->record.assign(content.record, content.record + content.length);
  }

  // Where the device's last record goes; nothing once too many devices
  // that are not kept are counted.
  SavedRecord* Entry(const historyfile::FrameContent& content, bool kept) {
    if (!content.Keyed()) return &scan_.by_index[static_cast<int>(content.device)];
    const auto found = scan_.by_key.find(content.device);
    if (found != scan_.by_key.end()) return &found->second;
    if (!kept && others_ >= kMaxOtherDevices) return nullptr;
    others_ += kept ? 0 : 1;
    return &scan_.by_key[content.device];
  }

  HistoryScan& scan_;
  const KeepRecords& keep_;
  std::size_t unsaid_ = 0;
  std::size_t others_ = 0;
};

}  // namespace

HistoryScan ReadHistory(const std::string& path, const KeepRecords& keep, bool* missing) {
  HistoryScan scan;
  const std::unique_ptr<historyfile::HistoryReader> reader =
      historyfile::HistoryReader::Open(path, missing);
  ScanBuilder builder(scan, keep);
  for (historyfile::HistoryReader::Frame frame; reader->Next(frame);) builder.Add(frame);
  builder.Finish(path);
  if (!reader->error().empty()) throw desk::Failure(desk::kExitUsage, reader->error());
  return scan;
}

}  // namespace runner
