#include "unidata/signal_file.h"

#include <unistd.h>

#include <locale>
#include <sstream>
#include <utility>

// GCC's null-dereference analysis misreads the reader's list handling once
// inlined; the warning is about the library, not about this code.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <boost/property_tree/ini_parser.hpp>
#pragma GCC diagnostic pop

#include "unidata/bounded_file.h"

namespace unidata {

SignalFile ChooseSignalFile(std::uint32_t data_id, const std::string& device_type) {
  const std::string stems[] = {std::to_string(data_id), device_type};
  for (const char* directory : {"./ini/", "./ini/talvor/"}) {
    for (const std::string& stem : stems) {
      for (const bool yaml : {true, false}) {
        std::string path = directory + stem + (yaml ? ".yaml" : ".ini");
        if (::access(path.c_str(), F_OK) == 0) return {std::move(path), yaml};
      }
    }
  }
  return {};
}

boost::property_tree::ptree ReadSignalFile(const std::string& path) {
  using boost::property_tree::ini_parser_error;
  const FileRead content = ReadRegularFile(path, kMaxSignalFileBytes);
  if (content.status != FileStatus::kOk) throw ini_parser_error("cannot open file", path, 0);

  // As the reader's own file overload does: the stream gets the locale, and
  // its errors get the file name.
  std::istringstream stream(content.bytes);
  stream.imbue(std::locale());
  boost::property_tree::ptree tree;
  try {
    boost::property_tree::ini_parser::read_ini(stream, tree);
  } catch (const ini_parser_error& error) {
    throw ini_parser_error(error.message(), path, error.line());
  }
  return tree;
}

}  // namespace unidata
