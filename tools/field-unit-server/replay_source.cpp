#include "tools/field-unit-server/replay_source.h"

#include <algorithm>

#include "tools/register-map/record_layout.h"
#include "tools/register-map/record_view.h"

namespace fieldunitserver {

bool ReplaySource::NextFrame(historyfile::HistorySurvey::Frame& frame) {
  for (int pass = 0; pass < 2; ++pass) {
    if (history_.Next(frame)) return true;
    if (!history_.Error().empty()) {
      error_ = history_.Error();
      return false;
    }
    // Once more from the top; a second end without a frame of the device
    // (the file changed meanwhile) ends the replay.
    if (!loop_) return false;
    if (!history_.Rewind()) {
      error_ = history_.Error();
      return false;
    }
  }
  return false;
}

std::optional<ComingFrame> ReplaySource::Peek() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (ended_) return std::nullopt;
  if (!pending_) {
    historyfile::HistorySurvey::Frame frame;
    if (!NextFrame(frame)) {
      ended_ = true;
      return std::nullopt;
    }
    pending_ = Pending{frame.number,
                       std::vector<unsigned char>(frame.record, frame.record + frame.length)};
  }
  const std::vector<unsigned char>& record = pending_->record;
  const std::optional<registermap::RecordView> view =
      registermap::RecordView::Of(record.data(), record.size());
  return ComingFrame{pending_->number, view ? view->Stamp() : boost::posix_time::ptime(),
                     record.size(), view ? view->DataId() : 0};
}

void ReplaySource::Skip() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!pending_) return;
  const std::optional<registermap::RecordView> view =
      registermap::RecordView::Of(pending_->record.data(), pending_->record.size());
  ++served_;
  last_ =
      ServedFrame{-1, pending_->number, view ? view->Stamp() : boost::posix_time::ptime(), served_};
  pending_.reset();
  if (!loop_ && served_ >= history_.FrameCount()) ended_ = true;
}

bool ReplaySource::ForConnection(int connection, std::uint16_t* registers, std::size_t count) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (ended_) return false;
  historyfile::HistorySurvey::Frame frame;
  if (pending_) {
    frame.number = pending_->number;
    frame.record = pending_->record.data();
    frame.length = pending_->record.size();
  } else if (!NextFrame(frame)) {
    ended_ = true;
    return false;
  }
  // Served from here on: the copy read ahead lives until the end of the call.
  const std::optional<Pending> served = std::move(pending_);
  pending_.reset();
  const std::optional<registermap::RecordView> view =
      registermap::RecordView::Of(frame.record, frame.length);
  // The file changed since it was opened: the server's register count no
  // longer fits.
  const int register_count = history_.RegisterCount();
  if (!view || view->Registers() != register_count) {
    ended_ = true;
    error_ = history_.Path() + ": record " + std::to_string(frame.number) + " of device " +
             history_.Device() + " has " + std::to_string(frame.length) + " bytes, not the " +
             std::to_string(registermap::RecordLayout::kMinSize +
                            2 * static_cast<std::size_t>(register_count)) +
             " of the records the replay began with";
    return false;
  }
  const std::size_t n = std::min(count, static_cast<std::size_t>(register_count));
  for (std::size_t i = 0; i < n; ++i) registers[i] = view->Register(static_cast<int>(i));
  std::fill(registers + n, registers + count, std::uint16_t{0});
  ++served_;
  last_ = ServedFrame{connection, frame.number, view->Stamp(), served_};
  // Without a loop the replay ends with its last frame: say so at once, so
  // that a program waiting for the end need not wait for one more client.
  if (!loop_ && served_ >= history_.FrameCount()) ended_ = true;
  return true;
}

std::optional<ServedFrame> ReplaySource::LastServed() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return last_;
}

bool ReplaySource::Exhausted() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return ended_;
}

std::string ReplaySource::Error() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

}  // namespace fieldunitserver
