/*
 * Wraps runner::HistoryReader so that callers see only HistoryFrame and plain strings. Open builds
 * the reader, each Next turns one frame of the runner's into one of ours, and error() tells a
 * failed read from the end of the file once Next has returned false.
 */
#include "tools/fieldsim/history_frames.h"

#include "tools/history/device_name.h"
#include "tools/host-runner/history.h"

namespace fieldsim {

struct HistoryFrames::Reader {
  std::unique_ptr<runner::HistoryReader> reader;
  runner::HistoryReader::Frame frame;
};

HistoryFrames::HistoryFrames(std::unique_ptr<Reader> reader) : reader_(std::move(reader)) {}
HistoryFrames::~HistoryFrames() = default;

std::unique_ptr<HistoryFrames> HistoryFrames::Open(const std::string& path, std::string& error) {
  auto reader = std::make_unique<Reader>();
  reader->reader = runner::HistoryReader::Open(path, error);
  // No object exists without an open reader, so the other methods use it without a null check.
  if (!reader->reader) return nullptr;
  return std::unique_ptr<HistoryFrames>(new HistoryFrames(std::move(reader)));
}

bool HistoryFrames::Next(HistoryFrame& frame) {
  runner::HistoryReader::Frame& read = reader_->frame;
  if (!reader_->reader->Next(read)) return false;
  // Clears the last call's values: a frame that is not intact must not keep an earlier device or
  // record.
  frame = HistoryFrame{};
  frame.number = read.number;
  frame.intact = read.content.has_value();
  frame.warning = read.warning;
  if (frame.intact) {
    frame.device = history::DeviceName(*read.content);
    frame.record = read.content->record;
    frame.record_size = runner::kHistoryRecordSize;
  }
  return true;
}

const std::string& HistoryFrames::error() const { return reader_->reader->error(); }

std::optional<std::string> HistoryFrames::NormalDeviceName(const std::string& text) {
  return history::NormalDeviceName(text);
}

}  // namespace fieldsim
