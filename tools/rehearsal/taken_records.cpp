/*
 * Finds out which records a device takes and words why it refuses others. ProbeTakenRecords builds
 * a throwaway device from the configuration and tries record lengths on it; the result reaches
 * RehearsalRun as TakenRecords. RefusalOf then compares a record's length and data id with it,
 * before serving over Modbus or after a failed restore.
 */
#include "tools/rehearsal/taken_records.h"

#include <memory>
#include <vector>

#include <boost/endian/conversion.hpp>

#include "host/smd_controller.h"
#include "host/smd_socket_device.h"
#include "host/standin/host_observer.h"
#include "tools/history-file/frame_codec.h"
#include "tools/register-map/record_layout.h"

namespace rehearsal {

namespace {

using registermap::RecordLayout;

// The one length of the layout at which `object` takes a record of zeros
// with `data_id`: the template refuses the others before it looks further.
// Nothing when it takes several lengths, which leave no one to compare, or
// none.
std::optional<std::size_t> OneTakenLength(VDeviceInterface& object, std::uint32_t data_id) {
  // Sized for the longest record, so each length tried below stays inside the buffer.
  std::vector<unsigned char> record(historyfile::kMaxRecordSize, 0);
  boost::endian::store_little_u32(record.data() + RecordLayout::kDataIdOffset, data_id);
  std::optional<std::size_t> taken;
  int accepted = 0;
  // Goes on after a hit, because a second accepted length makes the answer ambiguous and the
  // result nothing.
  for (std::size_t length = RecordLayout::kMinSize; length <= record.size(); length += 2) {
    if (object.LoadFromCache(record.data(), static_cast<int>(length)) == 1) {
      ++accepted;
      taken = length;
    }
  }
  if (accepted != 1) return std::nullopt;
  return taken;
}

}  // namespace

std::string RecordShapeText(std::size_t length) {
  std::string text = std::to_string(length) + " bytes";
  if (!RecordLayout::Decodable(length)) return text + " (no registers)";
  const int registers = RecordLayout::RegisterCountOf(length);
  return text + " (" + std::to_string(registers) + (registers == 1 ? " register)" : " registers)");
}

std::optional<std::string> RefusalOf(std::size_t length, std::uint32_t data_id,
                                     const TakenRecords& device) {
  std::string why;
  // Without a probed length only the data id is compared, so an empty result does not prove that
  // the length fits.
  if (device.length && length != *device.length) {
    why = "it has " + RecordShapeText(length) + ", this device's records " +
          RecordShapeText(*device.length);
    // The --registers hint needs a register count, which only a decodable length gives.
    if (RecordLayout::Decodable(*device.length)) {
      why += ": import its CSV with --registers " +
             std::to_string(RecordLayout::RegisterCountOf(*device.length));
    }
  }
  if (data_id != device.data_id) {
    // Both reasons can apply; the second is then joined to the first with "; and it".
    why += std::string(why.empty() ? "it" : "; and it") + " carries data id " +
           std::to_string(data_id) + ", this device " + std::to_string(device.data_id) +
           ": give the configuration's \"data_id\" " + std::to_string(data_id) +
           " to rehearse it, or import its CSV with --data-id " + std::to_string(device.data_id);
  }
  if (why.empty()) return std::nullopt;
  return why;
}

TakenRecords ProbeTakenRecords(const Provider& provider, const Json::Value& config) {
  TakenRecords taken;
  // The fallback when the object is no SMDSocketDevice or throws before giving its own id; a
  // missing key counts as 0.
  taken.data_id = config.get("data_id", 0).asUInt();
  // Takes the observer off so that the trial loads are not told to it as host calls of a
  // rehearsal.
  HostObserver* const previous = SetHostObserver(nullptr);
  try {
    const std::unique_ptr<VDeviceInterface> object(provider.create());
    auto* const socket = dynamic_cast<SMDSocketDevice*>(object.get());
    if (socket != nullptr) {
      const auto controller = std::make_shared<SMDController>();
      socket->Init(controller, 0, config);
      // Read after Init and before the length trials, whose records must carry the id the device
      // itself reports.
      taken.data_id = object->DataId();
      taken.length = OneTakenLength(*object, taken.data_id);
    }
  } catch (...) {
    taken.length.reset();
  }
  // Reached after a throw too, since the catch swallows everything; the probed object is already
  // destroyed by then, so its destructor also runs unobserved.
  SetHostObserver(previous);
  return taken;
}

}  // namespace rehearsal
