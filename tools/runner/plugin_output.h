#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "tools/desk/unique_fd.h"

namespace runner {

// The one capture of the plug-in's lines. The plug-in writes its diagnostic
// lines only through unidata::LogLine, to std::cout; while a PluginOutput
// lives it is std::cout's buffer, and every line written there:
//  - is read along: each watched device keeps its last line (the plug-in
//    names the device at the start of a line, modbusdevice::LinePrefix, and
//    says once why its rounds fail), and the last lines are kept by number,
//    so that the runner can say why a round failed or what the plug-in
//    answered to one call;
//  - goes, shown (desk::ShownText: control characters escaped, since the
//    plug-in's lines quote its files), to exactly one destination: standard
//    output's descriptor (the terminal), a file (--plugin-log), or nowhere
//    (--quiet, the rehearsal, the configuration check).
// The runner's own lines (PrintHostLine) never pass through std::cout: they
// are written to standard output's descriptor, each in one write, as the
// plug-in's lines are, each as it ends. So a plug-in line and a runner line
// never split each other, and no descriptor is ever redirected.
//
// A line ends with a line break that ends a write: the plug-in writes a
// line in one call, and a break inside one is a quoted text's, shown. Text
// written to the descriptor of standard output other than through std::cout
// (printf, a library's own output) is not captured; the plug-in and the
// libraries the runner links write none (libmodbus's debug output is off).
// Writers on several threads are taken one call at a time. Several may be
// nested; each puts back the buffer it found.
class PluginOutput : public std::streambuf {
 public:
  // Where the lines go.
  struct Destination {
    enum class Kind { kTerminal, kFile, kNowhere };
    Kind kind = Kind::kTerminal;
    std::string path;  // of kFile

    static Destination Terminal() { return {Kind::kTerminal, {}}; }
    static Destination File(std::string path) { return {Kind::kFile, std::move(path)}; }
    static Destination Nowhere() { return {Kind::kNowhere, {}}; }
    // The rule of the command line: --plugin-log FILE, else nowhere when
    // quiet, else the terminal.
    static Destination Of(bool quiet, const std::string& log);
  };

  // The last lines kept for LinesSince, unless told otherwise.
  static constexpr std::size_t kKeptLines = 16;

  // Installs itself as the stream's buffer; the destructor puts the one it
  // found back. A file is opened with desk::OpenStreamedOutput (created or
  // emptied, written line by line); throws desk::Failure (status 2) when it
  // cannot be.
  PluginOutput(std::ostream& stream, const Destination& destination,
               std::size_t kept_lines = kKeptLines);
  ~PluginOutput() override;
  PluginOutput(const PluginOutput&) = delete;
  PluginOutput& operator=(const PluginOutput&) = delete;

  // Lines that begin with `prefix` are device `index`'s.
  void Watch(int index, const std::string& prefix);
  // What the device's last line said after the prefix; empty before its
  // first line and after Forget.
  std::string Last(int index) const;
  void Forget(int index);
  // Every line so far is numbered: Mark() is the number the next one gets,
  // and LinesSince(mark) the lines from that one on, as far as the last
  // `kept_lines` are kept (whatever their prefix).
  std::uint64_t Mark() const;
  std::vector<std::string> LinesSince(std::uint64_t mark) const;

 protected:
  int overflow(int c) override;
  std::streamsize xsputn(const char* text, std::streamsize size) override;
  int sync() override;

 private:
  // Reads written text along into the line being made; mutex_ held.
  void Take(const char* text, std::streamsize size);
  // Sends the written text to the destination, shown; mutex_ held.
  void Pass(const char* text, std::streamsize size);
  // Sends what is kept of the line being relayed, and `end`; mutex_ held.
  void Relay(const char* end);

  struct Watched {
    std::string prefix;
    std::string last;
  };

  std::ostream& stream_;
  desk::UniqueFd file_;
  const int fd_;  // where the lines go; -1: nowhere
  const std::size_t kept_lines_;
  std::streambuf* const previous_;
  mutable std::mutex mutex_;
  std::string line_;     // the line being written, up to kLongestLine
  std::string relayed_;  // its part not sent on yet
  std::map<int, Watched> watched_;
  std::deque<std::string> kept_;  // the last kept_lines_ lines
  std::uint64_t lines_ = 0;       // lines ended so far
};

}  // namespace runner
