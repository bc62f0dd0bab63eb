#pragma once

#include <string>
#include <vector>

namespace desk {

// True when both paths name one existing file (the same device and inode),
// whichever links lead there, so that a program never writes its output
// over what it is reading.
bool SameFile(const std::string& a, const std::string& b);

// The first of `inputs` that `output` names, for the message that refuses
// the output; empty when there is none.
std::string InputAt(const std::string& output, const std::vector<std::string>& inputs);

// The message that refuses an output naming an input: `option` is the
// option that gave it ("-o", "--csv").
std::string OutputIsInputError(const std::string& option, const std::string& output,
                               const std::string& input);

}  // namespace desk
