#pragma once

#include <cstddef>
#include <string_view>

namespace desk {

// What a descriptor is, for the one call that writes to it: a socket is
// written with send(MSG_NOSIGNAL) so that a peer that went away gives EPIPE
// instead of ending the program.
enum class FdKind { kFile, kSocket };

// Writes all of `bytes` to `fd`, resuming after signals and short writes.
// Returns how many bytes went out: bytes.size() on success; fewer when a
// write failed, with errno saying why (ENOSPC for a write that took nothing).
std::size_t WriteAll(int fd, std::string_view bytes, FdKind kind = FdKind::kFile);

}  // namespace desk
