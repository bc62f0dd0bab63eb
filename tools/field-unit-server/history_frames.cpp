/*
 * Adapts historyfile::HistoryReader to the plain HistoryFrame, so that its types stay out of the
 * header. Open creates the reader, and each Next reads into one reused frame and fills the
 * caller's from it.
 */
#include "tools/field-unit-server/history_frames.h"

#include "tools/history-file/device_name.h"
#include "tools/history-file/history_reader.h"

namespace fieldunitserver {

// The frame lives here between calls because HistoryFrame::record is taken from its content.
struct HistoryFrames::Reader {
  std::unique_ptr<historyfile::HistoryReader> reader;
  historyfile::HistoryReader::Frame frame;
};

HistoryFrames::HistoryFrames(std::unique_ptr<Reader> reader) : reader_(std::move(reader)) {}
HistoryFrames::~HistoryFrames() = default;

std::unique_ptr<HistoryFrames> HistoryFrames::Open(const std::string& path) {
  auto reader = std::make_unique<Reader>();
  reader->reader = historyfile::HistoryReader::Open(path);
  return std::unique_ptr<HistoryFrames>(new HistoryFrames(std::move(reader)));
}

bool HistoryFrames::Next(HistoryFrame& frame) {
  historyfile::HistoryReader::Frame& read = reader_->frame;
  if (!reader_->reader->Next(read)) return false;
  // Clears what an earlier intact frame left, so a damaged one shows no old device or record. When
  // Next returns false, the caller's frame is untouched.
  frame = HistoryFrame{};
  frame.number = read.number;
  frame.intact =
      read.state == historyfile::HistoryReader::Frame::State::kIntact && read.content.has_value();
  frame.warning = read.warning;
  if (frame.intact) {
    frame.device = historyfile::DeviceName(*read.content);
    frame.record = read.content->record;
    frame.record_size = read.content->length;
  }
  return true;
}

const std::string& HistoryFrames::error() const { return reader_->reader->error(); }

std::optional<std::string> HistoryFrames::NormalDeviceName(const std::string& text) {
  return historyfile::NormalDeviceName(text);
}

}  // namespace fieldunitserver
