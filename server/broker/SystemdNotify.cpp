/*
 * Sends the state string as a single datagram over a short-lived Unix socket opened and closed
 * within the call. Failures go through Refuse, which lets a caller pass a null err and look only
 * at the result.
 */
#include "SystemdNotify.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

bool Refuse(const std::string& why, std::string* err)
{
    if (err)
        *err = why;
    return false;
}

} // namespace

bool NotifyServiceManager(const std::string& state, std::string* err)
{
    const char* path = std::getenv("NOTIFY_SOCKET");
    if (!path || !*path)
        return true;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::size_t length = std::strlen(path);
    if ((path[0] != '/' && path[0] != '@') || length >= sizeof addr.sun_path)
        return Refuse(std::string("NOTIFY_SOCKET is not a socket path: ") + path, err);
    std::memcpy(addr.sun_path, path, length);
    if (path[0] == '@')
        addr.sun_path[0] = '\0';
    // The length counts just the bytes used: in an abstract name trailing zeros would belong to
    // the name. "@abc" gives the offset plus 4.
    const auto addrLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Refuse(std::string("socket: ") + std::strerror(errno), err);
    ssize_t sent = -1;
    do
        sent = ::sendto(fd, state.data(), state.size(), MSG_NOSIGNAL,
                        reinterpret_cast<const sockaddr*>(&addr), addrLength);
    while (sent < 0 && errno == EINTR);
    // Kept before close, which may overwrite the errno that sendto left.
    const int saved = errno;
    ::close(fd);
    if (sent != static_cast<ssize_t>(state.size()))
        return Refuse(std::string("cannot notify ") + path + ": " + std::strerror(saved), err);
    return true;
}
