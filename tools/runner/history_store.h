#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "tools/history-file/history_appender.h"
#include "tools/runner/first_failure.h"
#include "tools/runner/run_observer.h"

namespace runner {

// The history as a watcher of the run: each record a device saves is
// appended under the device's history key, but not the cached record a
// device takes back, which is in a history already under its old time.
// The keys come from the configurations, before any device is made, so a
// record saved as early as the device's Init is stored too.
//
// A record no frame holds, or one not laid out as a record, is the run's
// failure (kept in `failure`, on which the driving loop stops). A record the
// file would not take (a full disk) is counted and the run goes on: the
// summary and the exit status say so at the end.
class HistoryStore : public RunObserver {
 public:
  // Both must outlive the store. `keys`: each configured device's history
  // key (historyfile::DeviceKey) by its index.
  HistoryStore(historyfile::HistoryAppender& file, FirstFailure& failure,
               std::map<int, std::uint32_t> keys)
      : file_(file), failure_(failure), keys_(std::move(keys)) {}

  void OnHostCall(int index, const HostCall& call) override;
  void OnRestoring(int index, bool restoring) override;

  const std::string& Path() const { return file_.Path(); }
  // Records stored, and those a write failure kept out.
  long Stored() const;
  long NotStored() const;

 private:
  void Store(int index, std::uint32_t key, const std::vector<unsigned char>& record);

  historyfile::HistoryAppender& file_;
  FirstFailure& failure_;
  const std::map<int, std::uint32_t> keys_;
  std::set<int> restoring_;
  mutable std::mutex counts_mutex_;  // the driver reads them on its own thread
  long stored_ = 0;
  long not_stored_ = 0;
};

}  // namespace runner
