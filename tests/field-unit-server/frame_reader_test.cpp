#include "tools/field-unit-server/frame_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace fieldunitserver {
namespace {

// A read of 4 holding registers from 10 by unit 1, MBAP length `length`.
std::vector<std::uint8_t> Request(std::uint8_t length = 6) {
  return {0, 7, 0, 0, 0, length, 1, 3, 0, 10, 0, 4};
}

// Feeds `bytes` from `at` in pieces of at most `piece`, as a socket gives
// them, never more than the reader wants; the progress after the last
// piece fed, with `at` past what was taken.
FrameReader::Progress Feed(FrameReader& reader, const std::vector<std::uint8_t>& bytes,
                           std::size_t& at, std::size_t piece) {
  FrameReader::Progress progress = FrameReader::Progress::kPartial;
  while (at < bytes.size() && progress == FrameReader::Progress::kPartial) {
    const std::size_t n = std::min({piece, reader.wanted(), bytes.size() - at});
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), n, reader.space());
    at += n;
    progress = reader.Received(n);
  }
  return progress;
}

TEST(FrameReader, WholeRequestsBackToBackInAnyPieces) {
  std::vector<std::uint8_t> two = Request();
  const std::vector<std::uint8_t> write_single = {0, 8, 0, 0, 0, 6, 1, 6, 0, 10, 0x12, 0x34};
  two.insert(two.end(), write_single.begin(), write_single.end());
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, two.size()}) {
    SCOPED_TRACE(piece);
    FrameReader reader;
    std::size_t at = 0;
    EXPECT_FALSE(reader.started());
    ASSERT_EQ(Feed(reader, two, at, piece), FrameReader::Progress::kWhole);
    ASSERT_EQ(reader.length(), 12u);
    EXPECT_EQ(at, 12u);  // it took no byte of the second
    EXPECT_EQ(std::vector<std::uint8_t>(reader.frame().begin(), reader.frame().begin() + 12),
              Request());
    reader.Restart();
    ASSERT_EQ(Feed(reader, two, at, piece), FrameReader::Progress::kWhole);
    EXPECT_EQ(std::vector<std::uint8_t>(reader.frame().begin(), reader.frame().begin() + 12),
              write_single);
  }
}

TEST(FrameReader, LengthsNoRequestHasEndTheConnection) {
  for (const int length : {0, 1, 255}) {
    SCOPED_TRACE(length);
    FrameReader reader;
    std::size_t at = 0;
    EXPECT_EQ(Feed(reader, Request(static_cast<std::uint8_t>(length)), at, 64),
              FrameReader::Progress::kBad);
    EXPECT_EQ(at, kMbapLength);  // the header alone tells
  }
}

TEST(FrameReader, ARestartLeavesNothingOfALongerRequest) {
  std::vector<std::uint8_t> longer = {0, 1, 0, 0, 0, 9, 1, 16, 0, 0, 0, 1, 2, 0xAB, 0xCD};
  FrameReader reader;
  std::size_t at = 0;
  ASSERT_EQ(Feed(reader, longer, at, 64), FrameReader::Progress::kWhole);
  reader.Restart();
  at = 0;
  ASSERT_EQ(Feed(reader, Request(), at, 64), FrameReader::Progress::kWhole);
  EXPECT_TRUE(std::all_of(reader.frame().begin() + 12, reader.frame().end(),
                          [](std::uint8_t b) { return b == 0; }));
}

}  // namespace
}  // namespace fieldunitserver
