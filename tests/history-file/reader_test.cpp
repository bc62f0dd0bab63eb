// The streaming reader on files of every kind of frame: each intact frame
// is found, whatever is damaged or torn before or after it.
#include <gtest/gtest.h>

#include <boost/crc.hpp>

#include <string>
#include <vector>

#include "tests/support/desk_failure.h"
#include "tests/support/temp_dir.h"
#include "tools/history-file/frame_codec.h"
#include "tools/history-file/history_reader.h"

namespace {

using historyfile::FrameKind;
using historyfile::HistoryReader;
using State = HistoryReader::Frame::State;

// Builds history files as byte strings, damages or cuts them at known places, and compares what
// the streaming reader makes of them. Frame goes through the encoder, while IndexedFrame lays out
// its bytes by hand. Read passes a file through HistoryReader and turns each result into a short
// text, so a whole file can be compared as one list; offsets and sizes in those texts follow from
// the frame lengths. The checksum is tested on its own, against a fixed value and against Boost.
std::string Frame(std::uint32_t key, std::size_t length, unsigned char seed) {
  std::vector<unsigned char> record(length);
  for (std::size_t i = 0; i < length; ++i) record[i] = static_cast<unsigned char>(seed + 3 * i);
  const std::vector<unsigned char> frame = historyfile::EncodeFrame(key, record.data(), length);
  return std::string(frame.begin(), frame.end());
}

// "M7CH", index and length 375, record, CRC-32: as earlier versions wrote.
std::string IndexedFrame(unsigned index, unsigned char seed) {
  std::string frame = "M7CH";
  // Both fields are 16 bits, low byte first. With 4 bytes of magic, 4 of these, the 375 of the
  // record and 4 of checksum the frame has 387 bytes.
  for (const unsigned value : {index, 375U}) {
    frame += static_cast<char>(value & 0xFFU);
    frame += static_cast<char>(value >> 8U);
  }
  for (std::size_t i = 0; i < 375; ++i) frame += static_cast<char>(seed + i);
  // The checksum covers the magic and the header as well as the record, so it is taken once they
  // are all in place and before its own bytes are added.
  const std::uint32_t crc =
      historyfile::Crc32(reinterpret_cast<const unsigned char*>(frame.data()), frame.size());
  for (int i = 0; i < 4; ++i) frame += static_cast<char>((crc >> (8 * i)) & 0xFFU);
  return frame;
}

// What the reader makes of a file: "K31@key" for an intact frame (kind,
// record length, device), "damaged@OFFSET+SIZE", "torn@OFFSET+SIZE/EXPECTED".
std::vector<std::string> Read(const std::string& path,
                              std::vector<std::string>* warnings = nullptr) {
  std::unique_ptr<HistoryReader> reader;
  EXPECT_EQ(testsupport::FailureText([&] { reader = HistoryReader::Open(path); }), "");
  std::vector<std::string> seen;
  if (!reader) return seen;
  // Next also returns true for damaged and torn stretches, so the loop goes on past them to the
  // end of the file.
  for (HistoryReader::Frame frame; reader->Next(frame);) {
    if (warnings != nullptr && !frame.warning.empty()) warnings->push_back(frame.warning);
    // content is read only for an intact frame; the other states are told by offset and size
    // alone.
    if (frame.state == State::kIntact) {
      const char kind = frame.content->kind == FrameKind::kKeyed   ? 'K'
                        : frame.content->kind == FrameKind::kSized ? 'L'
                                                                   : 'H';
      seen.push_back(kind + std::to_string(frame.content->length) + "@" +
                     std::to_string(frame.content->device));
    } else {
      seen.push_back((frame.state == State::kTorn ? "torn@" : "damaged@") +
                     std::to_string(frame.offset) + "+" + std::to_string(frame.size) +
                     (frame.state == State::kTorn ? "/" + std::to_string(frame.expected) : ""));
    }
  }
  // An empty error tells that the loop stopped at the end of the file and not at a failed read.
  EXPECT_EQ(reader->error(), "");
  return seen;
}

// The frames' checksum is the CRC-32 that Boost's crc_32_type computes (and
// earlier versions wrote), at every length and alignment of the bytes.
TEST(FrameCodec, TheChecksumIsTheCrc32OfTheFormat) {
  const std::string check = "123456789";
  // The published check value of CRC-32 for these nine digits.
  EXPECT_EQ(historyfile::Crc32(reinterpret_cast<const unsigned char*>(check.data()), check.size()),
            0xCBF43926U);
  // No bytes give 0, and the null pointer must not be read.
  EXPECT_EQ(historyfile::Crc32(nullptr, 0), 0U);
  std::vector<unsigned char> bytes(400);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 151 + 7);
  for (std::size_t start = 0; start < 8; ++start) {
    // The lengths lie on both sides of 8 and 16, where code that takes several bytes at once
    // changes over to single ones. The furthest byte used is 7 + 387 = 394, within the 400.
    for (const std::size_t length : {1U, 7U, 8U, 9U, 15U, 16U, 17U, 387U}) {
      boost::crc_32_type reference;
      reference.process_bytes(bytes.data() + start, length);
      EXPECT_EQ(historyfile::Crc32(bytes.data() + start, length), reference.checksum())
          << start << "+" << length;
    }
  }
}

TEST(HistoryReader, FramesOfEveryKindAndSizeAreReadInOrder) {
  const testsupport::TempDir dir;
  // 375 bytes go in the frame earlier runners wrote; other sizes say theirs.
  const std::string bytes = Frame(7, 375, 1) + Frame(8, 31, 2) + IndexedFrame(3, 3) +
                            Frame(9, 1, 4) + Frame(10, historyfile::kMaxRecordSize, 5);
  EXPECT_EQ(bytes.substr(0, 4), "M7CK");
  // A record of 375 bytes gets 12 bytes around it, the other sizes get 16: 31 becomes 47, 1
  // becomes 17 and 65535 becomes 65551.
  EXPECT_EQ(bytes.size(), 387U + 47U + 387U + 17U + 65551U);
  EXPECT_EQ(bytes.substr(387, 4), "M7CL");
  EXPECT_EQ(Read(dir.Write("h.bin", bytes).string()),
            (std::vector<std::string>{"K375@7", "L31@8", "H375@3", "L1@9", "L65535@10"}));
}

TEST(HistoryReader, DamageAndTearsAreFoundWhereverTheyAre) {
  const std::string a = Frame(1, 375, 1);  // 387 bytes
  const std::string b = Frame(2, 31, 2);   // 47 bytes
  const std::string c = Frame(3, 17, 3);   // 33 bytes
  // Changes a single bit of one byte, which keeps the frame's length, so the offsets of what
  // follows stay the same.
  const auto flip = [](std::string frame, std::size_t at) {
    frame[at] = static_cast<char>(frame[at] ^ 0x10);
    return frame;
  };
  // A tear is only what the file ends in: the same cut frame counts as damage when an intact one
  // follows. In the case of 100 bytes of a, its 387 bytes would run past the end of the 180 byte
  // file, yet b and c inside that span must still be found. The number after the slash is 0 when
  // too little of the header is left to tell the size.
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::string> seen;
  } cases[] = {
      {"a record byte: the frame keeps its size",
       a + flip(b, 20) + c,
       {"K375@1", "damaged@387+47", "L17@3"}},
      {"a length byte: up to the next intact frame",
       a + flip(b, 8) + c + a,
       {"K375@1", "damaged@387+47", "L17@3", "K375@1"}},
      {"a magic byte", a + flip(a, 1) + b, {"K375@1", "damaged@387+387", "L31@2"}},
      {"bytes that are no frame between two",
       a + std::string(100, 'M') + b,
       {"K375@1", "damaged@387+100", "L31@2"}},
      {"a torn frame in the middle is no tear",
       a + b.substr(0, 30) + c + c,
       {"K375@1", "damaged@387+30", "L17@3", "L17@3"}},
      {"a frame whose size runs past the end over intact frames",
       a.substr(0, 100) + b + c,
       {"damaged@0+100", "L31@2", "L17@3"}},
      {"a torn last frame", a + b.substr(0, 20), {"K375@1", "torn@387+20/47"}},
      {"a torn last header", a + b.substr(0, 6), {"K375@1", "torn@387+6/0"}},
      {"a torn magic", a + b.substr(0, 2), {"K375@1", "torn@387+2/0"}},
      {"garbage, then a torn last frame",
       a + std::string(50, 'x') + a.substr(0, 300),
       {"K375@1", "damaged@387+50", "torn@437+300/387"}},
      {"garbage to the end", a + std::string(50, 'x'), {"K375@1", "damaged@387+50"}},
  };
  for (const auto& item : cases) {
    const testsupport::TempDir dir;
    EXPECT_EQ(Read(dir.Write("h.bin", item.bytes).string()), item.seen) << item.what;
  }
}

TEST(HistoryReader, WarningsNameTheFrameAndSayWhatHappened) {
  const testsupport::TempDir dir;
  // A whole frame is 47 bytes here, so the ten stray bytes start at byte 47 and count as record 2.
  // The last frame is cut to 40 of its 47 bytes.
  const std::string path = dir.Write("h.bin", Frame(1, 31, 1) + std::string(10, 'x') +
                                                  Frame(1, 31, 2) + Frame(1, 31, 3).substr(0, 40))
                               .string();
  std::vector<std::string> warnings;
  Read(path, &warnings);
  // Exactly two warnings: the intact frames before and after the stray bytes give none.
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          path + ": record 2 (at byte 47) is damaged and skipped",
                          path + ": the last record is torn (40 of 47 bytes) and skipped"}));
}

}  // namespace
