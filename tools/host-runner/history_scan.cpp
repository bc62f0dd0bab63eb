/*
 * Reads a history file frame by frame and folds it into the last record of each device. Torn and
 * damaged frames only add to counts and warnings; an intact one replaces its device's earlier
 * entry. The `keep` function decides whose record bytes stay in memory.
 */
#include "tools/host-runner/history_scan.h"

#include <memory>

#include "tools/history-file/history_reader.h"

namespace runner {

namespace {

// Far more than a person reads; the rest are counted.
constexpr std::size_t kMaxWarnings = 50;

// Devices not kept are counted without their records, up to this many.
constexpr std::size_t kMaxOtherDevices = 65536;

}  // namespace

HistoryRead ReadHistory(const std::string& path, const KeepRecords& keep) {
  HistoryRead result;
  const std::unique_ptr<historyfile::HistoryReader> reader =
      historyfile::HistoryReader::Open(path, result.error, &result.missing);
  if (!reader) return result;
  HistoryScan& scan = result.scan;
  std::size_t unsaid = 0;
  std::size_t others = 0;
  using State = historyfile::HistoryReader::Frame::State;
  for (historyfile::HistoryReader::Frame frame; reader->Next(frame);) {
    if (frame.state != State::kIntact) {
      if (frame.state == State::kTorn) {
        scan.tail = frame.size;
      } else {
        ++scan.complete;
      }
      // With 53 bad frames, 50 get their own warning and the closing line speaks of 3 more.
      if (scan.warnings.size() < kMaxWarnings) {
        scan.warnings.push_back(frame.warning);
      } else {
        ++unsaid;
      }
      continue;
    }
    ++scan.complete;
    ++scan.intact;
    const historyfile::FrameContent& content = *frame.content;
    const bool kept = !keep || keep(content.Keyed(), content.device);
    SavedRecord* saved = nullptr;
    if (content.Keyed()) {
      const auto found = scan.by_key.find(content.device);
      if (found != scan.by_key.end()) {
        saved = &found->second;
      } else if (kept || others < kMaxOtherDevices) {
        // Only a key new to the map gets here, so this counts devices, not frames. Beyond the
        // limit a new device gets no entry, though its frames still count as intact.
        others += kept ? 0 : 1;
        saved = &scan.by_key[content.device];
      }
    } else {
      saved = &scan.by_index[static_cast<int>(content.device)];
    }
    if (saved == nullptr) continue;
    saved->frame = frame.number - 1;
    // A device that is not kept has an entry with its frame number but an empty record.
    if (kept) saved->record.assign(content.record, content.record + content.length);
  }
  if (unsaid != 0) {
    scan.warnings.push_back(path + ": " + std::to_string(unsaid) +
                            " more damaged or torn frames are skipped");
  }
  if (!reader->error().empty()) {
    // What was scanned before the error stays in the result, but `ok` stays false.
    result.error = reader->error();
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace runner
