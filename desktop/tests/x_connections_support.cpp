/*
 * Walks the process's open descriptors in /proc/self/fd and counts those whose Unix socket peer
 * has an address containing ".X11-unix/X".
 */
#include "x_connections_support.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace x_connections {

int count() {
  int count = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator entry("/proc/self/fd", error), end; !error && entry != end;
       entry.increment(error)) {
    const int fd = std::atoi(entry->path().filename().c_str());
    sockaddr_un peer{};
    socklen_t length = sizeof peer;
    // Plain files, pipes and unconnected sockets fail here, as does the descriptor the directory
    // walk itself holds open.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sun_family != AF_UNIX) continue;
    // An unnamed peer yields only the address family, so there is no path to search.
    if (length <= offsetof(sockaddr_un, sun_path)) continue;
    // An abstract address starts with a zero byte; both kinds name the
    // server's socket folder.
    const std::string_view path(peer.sun_path, length - offsetof(sockaddr_un, sun_path));
    if (path.find(".X11-unix/X") != std::string_view::npos) ++count;
  }
  return count;
}

}  // namespace x_connections
