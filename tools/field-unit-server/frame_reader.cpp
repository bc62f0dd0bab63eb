#include "tools/field-unit-server/frame_reader.h"

namespace fieldunitserver {

void FrameReader::Restart() {
  adu_.fill(0);  // nothing of an earlier, longer request stays behind this one
  have_ = 0;
  want_ = kMbapLength;
}

FrameReader::Progress FrameReader::Received(std::size_t n) {
  have_ += n;
  if (have_ == kMbapLength) {
    want_ = FrameLength(adu_.data());
    if (want_ == 0) return Progress::kBad;
  }
  return have_ < want_ ? Progress::kPartial : Progress::kWhole;
}

}  // namespace fieldunitserver
