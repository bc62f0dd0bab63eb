#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/smd_vdevice.h"
#include "host/standin/host_observer.h"
#include "tools/desk/exit_status.h"
#include "tools/desk/failure.h"
#include "tools/history-file/history_appender.h"
#include "tools/runner/alarm_lines.h"
#include "tools/runner/events.h"
#include "tools/runner/host_setting_lines.h"
#include "tools/runner/plugin_output.h"
#include "tools/runner/run_observer.h"
#include "values/register_map.h"

namespace runner {

// The runner's side of the host services: every call a device makes into
// the host layer arrives here, goes to the events file, and a saved record
// goes to the history file. It also counts each device's publications so the
// driving loop can tell a published round from a failed one.
//
// A record the runner is asked to store or show but cannot (no record
// layout fits its size, the map names registers past its end, no frame
// holds it) is a failure: the first one is kept for the driving loop, which
// stops on it.
//
// The bridge is the one host observer of a run: it installs itself for its
// lifetime (putting back the one it found at the end) and tells no other
// HostObserver. Each host call reaches, in this order:
//  1. the bridge's check of the record a SendSP shows (--registers, --map);
//  2. the events file (--events), one line;
//  3. the terminal's alarm and host-setting lines, unless ShowAlarms(false);
//  4. the driver's watchers (RunObservers), in the order of their list: the
//     rehearsal's recorder, then the live page;
//  5. the publication counts, and for a saved record the history store.
// So a watcher sees a call before the counts do, and every watcher sees the
// same calls; none depends on another.
class HostBridge : public HostObserver {
 public:
  // `lines`: the capture of the plug-in's lines, which the driver made
  // first and which outlives the bridge. Either file may be null; with a
  // map, SendSP lines carry the named values. `decode` says that published
  // records are shown (--registers). The watchers must outlive the bridge.
  HostBridge(PluginOutput& lines, EventsFile* events, historyfile::HistoryAppender* history,
             const values::RegisterMap* map = nullptr, bool decode = false,
             RunObservers observers = {});
  ~HostBridge() override;
  HostBridge(const HostBridge&) = delete;
  HostBridge& operator=(const HostBridge&) = delete;

  // Calls of `device` are reported under `index` from now on, and its
  // saved records are stored under `key` (historyfile::DeviceKey).
  void AddDevice(const SMDVDevice* device, int index, std::uint32_t key);
  // How the reports and host alarms of device `index` are named on the
  // terminal; the units of --map go before those of its own map.
  void AddSignalNames(int index, SignalNames names);

  void OnHostCall(const HostCall& call) override;

  // The driver's watchers are told of a device made and of a round's end.
  void NoteDevice(int index, const DeviceFacts& facts);
  void NoteRound(int index, long round, bool published, const std::string& why) const;

  // While the device takes back a cached record, the record it saves is
  // that one, already in a history under its old time: it is not stored
  // again under the new stamp.
  void SetRestoring(int index, bool restoring);

  // Whether an alarm that changes state gets its line on the terminal (as
  // it does by default); a rehearsal, whose timeline shows each change,
  // turns it off.
  void ShowAlarms(bool show);

  long Published(int index) const;
  // The data id the device's last SendSP published under; nothing before
  // its first. The type decides it, not the device's configured id.
  std::optional<int> PublishedUnder(int index) const;
  // The record of the device's last SendSP; empty before the first.
  std::vector<unsigned char> LastRecord(int index) const;
  // The first record that could not be stored or shown, with the status
  // the program ends with; nothing while there was none.
  std::optional<desk::Failure> Failure() const;
  // Records stored in the history, and those a write failure kept out.
  long Stored() const;
  long NotStored() const;
  // The plug-in's lines, read along (they say why a device's rounds fail).
  PluginOutput& Lines() const { return lines_; }

 private:
  // Why a record of this device cannot be shown or stored, as the failure
  // the run ends with; nothing when it can. Kept, not thrown: it is found
  // under the plug-in's calls.
  std::optional<desk::Failure> RecordFailure(int index, const std::vector<unsigned char>& record,
                                             bool storing) const;
  // Keeps the first failure of the run.
  void Fail(const desk::Failure& failure);
  void Store(int index, std::uint32_t key, const std::vector<unsigned char>& record);

  EventsFile* const events_;
  historyfile::HistoryAppender* const history_;
  const values::RegisterMap* const map_;
  const bool decode_;
  PluginOutput& lines_;  // locks on its own
  const RunObservers observers_;
  HostObserver* const previous_;

  mutable std::mutex mutex_;  // calls may come from several host threads
  AlarmLines alarms_;         // shown on the terminal as they change
  bool show_alarms_ = true;
  HostSettingLines host_lines_;
  struct Known {
    int index;
    std::uint32_t key;
  };
  std::map<const SMDVDevice*, Known> known_;
  std::map<int, long> published_;
  std::map<int, std::vector<unsigned char>> last_record_;
  std::map<int, int> published_under_;
  std::map<int, bool> restoring_;
  std::optional<desk::Failure> failure_;
  long stored_ = 0;
  long not_stored_ = 0;
};

}  // namespace runner
