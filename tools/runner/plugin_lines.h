#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace runner {

// Reads along the lines the plug-in writes to std::cout, which it shares
// with the runner, and keeps each watched device's last line, so that the
// runner can say why a round failed: the plug-in names the device at the
// start of a line ("<type> <ip>:<port>: ") and says once why its rounds
// fail. Everything written goes on to where the stream wrote before, line by
// line as it ends (a flush sends on what there is): shown, with control
// characters escaped (desk::ShownText), since the plug-in's lines quote its
// files. A line ends with a line break that ends a write: the plug-in
// writes a line in one call, and a break inside one is a quoted text's.
// Writers on several threads are taken one call at a time.
class PluginLines : public std::streambuf {
 public:
  // Installs itself as the stream's buffer; the destructor puts the one it
  // found back.
  explicit PluginLines(std::ostream& stream);
  ~PluginLines() override;
  PluginLines(const PluginLines&) = delete;
  PluginLines& operator=(const PluginLines&) = delete;

  // Lines that begin with `prefix` are device `index`'s.
  void Watch(int index, const std::string& prefix);
  // What the device's last line said after the prefix; empty before its
  // first line and after Forget.
  std::string Last(int index) const;
  void Forget(int index);
  // Every line so far is numbered: Mark() is the number the next one gets,
  // and LinesSince(mark) the lines from that one on, as far as the last
  // kKeptLines are kept (whatever their prefix), so that the runner can say
  // what the plug-in answered to one of its calls.
  static constexpr std::size_t kKeptLines = 16;
  std::uint64_t Mark() const;
  std::vector<std::string> LinesSince(std::uint64_t mark) const;
  // Whether the lines go on to where the stream wrote before, as they do
  // unless told otherwise: where that drops them (/dev/null), the line of
  // every round costs no write. They are read along all the same.
  void SendOn(bool send_on);

 protected:
  int overflow(int c) override;
  std::streamsize xsputn(const char* text, std::streamsize size) override;
  int sync() override;

 private:
  // Adds written text to the line being made; called with mutex_ held.
  void Take(const char* text, std::streamsize size);
  // Sends the written text on, shown; mutex_ held.
  void Pass(const char* text, std::streamsize size);
  // Sends on what is kept of the line being relayed; mutex_ held.
  void Relay();

  struct Watched {
    std::string prefix;
    std::string last;
  };

  std::ostream& stream_;
  std::streambuf* const previous_;
  mutable std::mutex mutex_;
  std::string line_;     // the line being written, up to kLongestLine
  std::string relayed_;  // its part not sent on yet
  std::map<int, Watched> watched_;
  std::deque<std::string> kept_;  // the last kKeptLines lines
  std::uint64_t lines_ = 0;       // lines ended so far
  bool send_on_ = true;
};

}  // namespace runner
