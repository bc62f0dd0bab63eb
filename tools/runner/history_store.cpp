/*
 * Appends the records that devices save to the history file, each under its device's configured
 * key, and counts how the appends went. OnHostCall drops saves made between OnRestoring true and
 * false, and passes those of known devices to Store.
 */
#include "tools/runner/history_store.h"

#include "tools/desk/program_output.h"
#include "tools/runner/output.h"
#include "tools/runner/record_check.h"

namespace runner {

// Needs no lock of its own here: the bridge calls its watchers under its mutex.
void HistoryStore::OnRestoring(int index, bool restoring) {
  if (restoring) {
    restoring_.insert(index);
  } else {
    restoring_.erase(index);
  }
}

void HistoryStore::OnHostCall(int index, const HostCall& call) {
  if (call.name != "SaveDeviceHistory" || restoring_.count(index) != 0) return;
  // A record goes into the history only under the device that saved it.
  const auto key = keys_.find(index);
  if (key != keys_.end()) {
    Store(index, key->second, call.bytes);
  } else {
    PrintMessage("a record saved by a device the runner did not make is not stored");
  }
}

void HistoryStore::Store(int index, std::uint32_t key, const std::vector<unsigned char>& record) {
  if (const std::optional<desk::Failure> failure = StoreFailure(file_.Path(), index, record)) {
    failure_.Keep(*failure);
    return;
  }
  bool stored = true;
  try {
    file_.Append(key, record.data(), record.size());
  } catch (const desk::Failure& e) {
    stored = false;
    PrintMessage(file_.Path() + ": " + e.what());
  }
  // Taken after the append, so a reader of the counts does not wait for the disk. A record refused
  // above is in neither count.
  const std::lock_guard<std::mutex> lock(counts_mutex_);
  ++(stored ? stored_ : not_stored_);
}

long HistoryStore::Stored() const {
  const std::lock_guard<std::mutex> lock(counts_mutex_);
  return stored_;
}

long HistoryStore::NotStored() const {
  const std::lock_guard<std::mutex> lock(counts_mutex_);
  return not_stored_;
}

}  // namespace runner
