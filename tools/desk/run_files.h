#pragma once

#include <string>
#include <vector>

namespace desk {

// The rule every desk program keeps to for the files of one run: an output
// it writes anew never names an input of the run or another output, through
// whichever path, link or mount (same_file.h), and an output it appends to
// names no input but the one it restarts from. The program lists its files
// and checks them before it reads or writes any; a name it refuses ends the
// run with status 2.
class RunFiles {
 public:
  // A file the run reads; `what` says what it is ("the configuration").
  // `appended_may_share`: an output that appends may name it (a history
  // that the run restores from and goes on writing).
  void Input(const std::string& what, const std::string& path, bool appended_may_share = false);
  // A file the run replaces (`appends` false) or appends to; `option` is the
  // option that names it ("--events", "-o").
  void Output(const std::string& option, const std::string& path, bool appends = false);

  // Throws desk::Failure (status 2) naming the first output that breaks the
  // rule and what it names. Empty paths are no files.
  void Check() const;

 private:
  struct File {
    std::string label;  // what an input is, the option of an output
    std::string path;
    bool flag;  // an input an appending output may share; an output that appends
  };
  std::vector<File> inputs_;
  std::vector<File> outputs_;
};

}  // namespace desk
