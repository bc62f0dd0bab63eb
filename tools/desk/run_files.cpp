#include "tools/desk/run_files.h"

#include "tools/desk/failure.h"
#include "tools/desk/same_file.h"

namespace desk {

void RunFiles::Input(const std::string& what, const std::string& path, bool appended_may_share) {
  if (!path.empty()) inputs_.push_back({what, path, appended_may_share});
}

void RunFiles::Output(const std::string& option, const std::string& path, bool appends) {
  if (!path.empty()) outputs_.push_back({option, path, appends});
}

void RunFiles::Check() const {
  std::vector<FileIdentity> inputs;
  inputs.reserve(inputs_.size());
  for (const File& input : inputs_) inputs.push_back(IdentityOf(input.path));
  std::vector<FileIdentity> outputs;
  for (std::size_t o = 0; o < outputs_.size(); ++o) {
    const File& output = outputs_[o];
    const FileIdentity identity = IdentityOf(output.path);
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
      const File& input = inputs_[i];
      if (!(identity == inputs[i]) || (output.flag && input.flag)) continue;
      throw Failure(kExitUsage, output.label + " " + output.path + ": is the input " + input.path +
                                    " (" + input.label + ", the same file), which " +
                                    (output.flag ? "it would write into" : "would be destroyed") +
                                    "; name another file");
    }
    for (std::size_t earlier = 0; earlier < outputs.size(); ++earlier) {
      if (!(identity == outputs[earlier])) continue;
      throw Failure(kExitUsage, outputs_[earlier].label + " and " + output.label +
                                    " name one file, " + output.path + "; give each its own");
    }
    outputs.push_back(identity);
  }
}

}  // namespace desk
