#pragma once

// Finding and reading a device's signal file: an ini file under "./ini/" or
// "./ini/talvor/", named after the data id or the device type.

#include <cstddef>
#include <cstdint>
#include <string>

#include <boost/property_tree/ptree.hpp>

namespace unidata {

// Larger signal files are refused unread: the file is read inside the host
// process, and a file without end must not exhaust its memory. A signal
// table of thousands of lines is a few hundred kilobytes.
constexpr std::size_t kMaxSignalFileBytes = std::size_t{1} << 20;

struct SignalFile {
  std::string path;   // empty when no candidate exists
  bool yaml = false;  // chosen, but not read
};

// The first existing candidate: "./ini/" before "./ini/talvor/", the data id
// before the device type, ".yaml" before ".ini".
SignalFile ChooseSignalFile(std::uint32_t data_id, const std::string& device_type);

// The ini file at `path` as a property tree, read with a copy of the global
// locale. A path that is not a regular file (a FIFO, a device, a directory)
// or holds more than kMaxSignalFileBytes cannot be read: like a file that
// cannot be opened, it throws the ini reader's "cannot open file" error,
// without waiting for a writer or reading on. Malformed content throws the
// reader's own error, naming the file and the line.
boost::property_tree::ptree ReadSignalFile(const std::string& path);

}  // namespace unidata
