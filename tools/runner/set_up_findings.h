#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/runner/configuration_findings.h"
#include "tools/runner/finding.h"
#include "tools/runner/signal_file_findings.h"

namespace runner {

class DrivenDevice;

// The plug-in's lines about one device's settings that are heard: one for
// its map and one for each signal the map does not name. A plug-in that
// says more than this about one device has its first ones unheard; the
// lines are short, so that the room they take stays small.
constexpr std::size_t kSetUpLinesHeard = 4096;

// The findings of one device's set-up, from the device the plug-in made:
// its signal file, read as its InitSetting will read it, and what the
// plug-in says during its Init and InitSetting (the map's errors and the
// signals it lacks). The check and a run hear a device alike.
class SetUpFindings {
 public:
  // The configuration outlives this.
  SetUpFindings(const CheckedConfiguration& configuration, std::size_t index);

  // Whether Init and InitSetting can take the device at all: an object
  // with its address, in a settings mode that has a text form.
  bool Settable() const;

  // Before Init, in the plug-in's working directory.
  void BeforeInit(const DrivenDevice& device, Findings& out);
  // Init or InitSetting threw `what`; said unless the signal file's
  // refusal already says it.
  void Failed(const std::string& what, Findings& out) const;
  // After InitSetting: `heard` is what the plug-in said since Init began.
  void Heard(const DrivenDevice& device, const std::vector<std::string>& heard,
             Findings& out) const;

 private:
  const CheckedConfiguration& configuration_;
  const CheckedDevice& device_;
  SignalFileReading signal_file_;
};

}  // namespace runner
