// Which cached record each configured device is handed: only one that the
// same device saved, wherever it stands in the configuration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <json/value.h>
#include <boost/endian/conversion.hpp>

#include "tests/support/meltrix7c_1_layout.h"
#include "tools/history-file/frame_codec.h"
#include "tools/runner/cached_records.h"
#include "tools/runner/config.h"

namespace {

using RecordLayout = testsupport::Meltrix7c1Layout;

// The cases differ in data id and port; the address is fixed, so a device changes identity here
// through those two fields alone.
Json::Value Device(unsigned data_id, unsigned port) {
  Json::Value device;
  device["data_id"] = data_id;
  device["ip"] = "127.0.0.1";
  device["port"] = port;
  return device;
}

// A record as a device saves it: its data id first, then `mark`.
std::vector<unsigned char> Record(std::uint32_t data_id, unsigned char mark) {
  // The mark fills the whole record before the data id overwrites its four bytes, low byte first:
  // 42 becomes 2A 00 00 00. Bytes after the id keep the mark, which the test reads back from the
  // last one.
  std::vector<unsigned char> record(RecordLayout::kSize, mark);
  boost::endian::store_little_u32(record.data() + RecordLayout::kDataIdOffset, data_id);
  return record;
}

std::uint32_t KeyOf(const Json::Value& device) {
  return historyfile::DeviceKey(runner::DeviceIdentity(device));
}

TEST(RunnerCachedRecords, ADeviceGetsOnlyWhatItSaved) {
  const Json::Value a = Device(42, 1502);
  const Json::Value b = Device(77, 1502);
  const Json::Value a_elsewhere = Device(42, 1503);

  struct Saved {
    bool keyed;  // false: a frame of an earlier version, by position
    // A DeviceKey when keyed, otherwise the device's position in the configuration that saved it.
    std::uint32_t key_or_index;
    // The frame's place in the history. A higher number is newer, which decides between a keyed
    // frame and a positional one for the same device: frame 1 with mark 5 wins over frame 0 with
    // mark 3.
    std::size_t frame;
    std::vector<unsigned char> record;
  };
  const struct {
    const char* what;
    std::vector<Saved> saved;
    std::vector<Json::Value> devices;
    // Runs parallel to devices and must be as long, since the loop below indexes both with i.
    std::vector<int> restored_mark;  // per device; -1: nothing restored
    const char* warning;             // nullptr: none
  } cases[] = {
      {"reordered devices each get their own",
       {{true, KeyOf(a), 0, Record(42, 1)}, {true, KeyOf(b), 1, Record(77, 2)}},
       {b, a},
       {2, 1},
       nullptr},
      {"the same unit with another data id is another device",
       {{true, KeyOf(a), 0, Record(42, 1)}},
       {b},
       {-1},
       "records of 1 device(s) that are not configured are ignored"},
      {"the same data id at another unit is another device",
       {{true, KeyOf(a), 0, Record(42, 1)}},
       {a_elsewhere},
       {-1},
       "not configured are ignored"},
      {"a saved record that carries another data id is refused",
       {{true, KeyOf(b), 0, Record(42, 1)}},
       {b},
       {-1},
       "carries data id 42, but device 0 is data id 77 at 127.0.0.1:1502; not restored"},
      {"an earlier frame goes by position when the data id agrees",
       {{false, 0, 0, Record(42, 3)}},
       {a},
       {3},
       nullptr},
      {"an earlier frame of another device's data id is refused",
       {{false, 0, 0, Record(77, 3)}, {false, 1, 1, Record(42, 4)}},
       {a, b},
       {-1, -1},
       "at position 0 carries data id 77"},
      {"of both kinds of frame the newer counts",
       {{false, 0, 0, Record(42, 3)}, {true, KeyOf(a), 1, Record(42, 5)}},
       {a},
       {5},
       nullptr},
      {"earlier frames beyond the configured devices are named",
       {{false, 4, 0, Record(42, 3)}},
       {a},
       {-1},
       "records of device 4 are ignored; 1 device(s) are configured"},
  };
  for (const auto& c : cases) {
    runner::HistoryScan scan;
    for (const Saved& saved : c.saved) {
      // Indexing creates the entry in the map for its kind, so two saved frames of one case with
      // the same key or position would leave only the later one.
      runner::SavedRecord& entry = saved.keyed
                                       ? scan.by_key[saved.key_or_index]
                                       : scan.by_index[static_cast<int>(saved.key_or_index)];
      entry = runner::SavedRecord{saved.frame, saved.record};
    }
    const runner::CachedRecords chosen = runner::ChooseCachedRecords(scan, c.devices, "h.bin");
    for (std::size_t i = 0; i < c.devices.size(); ++i) {
      const auto found = chosen.by_index.find(static_cast<int>(i));
      // The marks start at 1, so -1 cannot be mistaken for a restored record.
      const int mark = found == chosen.by_index.end() ? -1 : found->second.back();
      EXPECT_EQ(mark, c.restored_mark[i]) << c.what << ", device " << i;
    }
    if (c.warning == nullptr) {
      // The message after an assertion is built only when it fails, so front() is not reached on
      // an empty list.
      EXPECT_TRUE(chosen.warnings.empty()) << c.what << ": " << chosen.warnings.front();
    } else {
      // This has to be an ASSERT: the checks after it read the first warning, which an empty list
      // does not have.
      ASSERT_FALSE(chosen.warnings.empty()) << c.what;
      EXPECT_NE(chosen.warnings.front().find(c.warning), std::string::npos)
          << c.what << ": " << chosen.warnings.front();
      EXPECT_EQ(chosen.warnings.front().rfind("h.bin: ", 0), 0U) << chosen.warnings.front();
    }
  }
}

}  // namespace
