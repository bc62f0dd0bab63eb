#pragma once

#include <cstddef>
#include <string>

#include "tools/desk/unique_fd.h"
#include "unidata/bounded_file.h"

namespace desk {

// Files the desk programs read (a configuration, a register map, a history,
// a register file) are taken from regular files only, through the product's
// bounded reader: a FIFO would hold the program until a writer comes, a
// device such as /dev/zero never ends, and a directory holds no text.
//
// FileStatus: kOk, kMissing, kDirectory, kNotRegular, kTooLarge, kFailed.
using unidata::FileStatus;

// OpenedFile {status, fd (with kOk), error (the system's reason with
// kMissing and kFailed)}: a regular file opened for reading, never waiting
// on the way.
using unidata::OpenedFile;
using unidata::OpenRegularFile;

// FileRead {status, bytes (with kOk), error}: the whole content of a regular
// file. ReadRegularFile(path, max_bytes) reads at most `max_bytes`; a larger
// file is kTooLarge.
using unidata::FileRead;
using unidata::ReadRegularFile;

// FileKind {the, a}: what a program calls a kind of file in its messages
// ("the register map", "a register map").
using unidata::FileKind;

// FileReadError(path, status, reason, kind, max_bytes): the message for a
// file that could not be read, beginning with its path: "map.ini: is a
// directory, not a register map". Empty for kOk.
using unidata::FileReadError;

// FileText {ok, bytes, error} and ReadRegularText(path, max_bytes, kind):
// the file's bytes, or its message, in one step for readers that treat
// every failure alike.
using unidata::FileText;
using unidata::ReadRegularText;

}  // namespace desk
