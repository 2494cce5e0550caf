/*
 * Opens the broker's listening sockets and turns TCP addresses into text. ListenUnix has
 * CheckSocketDir approve the directory before it touches the path, then clears a dead socket and
 * binds its own. ListenTcp binds a numeric address and reads back what the kernel assigned.
 * Failures come back as -1, or false from the directory check, with the reason in *err; a returned
 * descriptor is the caller's to close.
 */
#include "BrokerListen.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

bool CheckSocketDir(const std::string& dir, std::string* err)
{
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        *err = "cannot create " + dir + ": " + std::strerror(errno);
        return false;
    }
    struct stat st
    {
    };
    // lstat does not follow links, so a symbolic link to a directory is refused as well.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *err = dir + " is not a directory";
        return false;
    }
    // Mask 022 holds the write bits of group and others: 0755 passes, 0775 leaves 020 and is
    // refused.
    if (st.st_uid != ::geteuid() || (st.st_mode & 022) != 0) {
        *err = "the socket directory " + dir +
               " must belong to this user and be writable by no one else";
        return false;
    }
    return true;
}

int ListenUnix(const std::string& path, std::string* err)
{
    sockaddr_un addr{};
    // Equal length is refused too, because the copy below needs one byte for the terminator.
    if (path.size() >= sizeof addr.sun_path) {
        *err = "socket path too long (use --socket with a shorter one): " + path;
        return -1;
    }
    const size_t slash = path.rfind('/');
    // "/a/b.sock" checks "/a", "/b.sock" checks "/", and a bare name checks the current directory.
    if (!CheckSocketDir(slash == std::string::npos ? "." : path.substr(0, slash ? slash : 1), err))
        return -1;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);

    struct stat st
    {
    };
    // bind fails on a path that exists, so a leftover socket has to go first; anything but a
    // socket is left untouched.
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            *err = path + " exists and is not a socket";
            return -1;
        }
        // A socket nobody answers on is left from a server that ended without cleaning up.
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool live = ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(probe);
        if (live) {
            *err = "another server is listening on " + path;
            return -1;
        }
        ::unlink(path.c_str());
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // 0777 without 0177 is 0600, so the socket is private from its creation and not just after the
    // chmod. The mask belongs to the whole process, hence the restore right after bind.
    const mode_t old = ::umask(0177);
    const int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::umask(old);
    if (rc != 0 || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 64) != 0) {
        *err = "cannot listen on " + path + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

int ListenTcp(const std::string& address, int port, std::string* bound, std::string* err)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The numeric flags rule out name lookups, so a host name fails here instead of waiting on a
    // resolver.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* res = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(address.c_str(), service.c_str(), &hints, &res) != 0 || !res) {
        *err = "not a numeric address: " + address;
        return -1;
    }
    const int fd = ::socket(res->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Must precede bind: it lets a restarted server take its port while old connections linger in
    // TIME_WAIT.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const bool ok =
        fd >= 0 && ::bind(fd, res->ai_addr, res->ai_addrlen) == 0 && ::listen(fd, 64) == 0;
    ::freeaddrinfo(res);
    if (!ok) {
        *err = "cannot listen on " + address + ":" + service + ": " + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    // With port 0 the kernel picks the port, so the bound address is asked for, not copied from
    // the arguments.
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    char host[INET6_ADDRSTRLEN] = {};
    char serv[16] = {};
    ::getnameinfo(reinterpret_cast<sockaddr*>(&ss), len, host, sizeof host, serv, sizeof serv,
                  NI_NUMERICHOST | NI_NUMERICSERV);
    // Only IPv6 text contains a colon; brackets keep it apart from the port, as in "[::1]:80".
    const std::string h = host;
    *bound = (h.find(':') != std::string::npos ? "[" + h + "]" : h) + ":" + serv;
    return fd;
}

void PeerName(const sockaddr_storage& ss, socklen_t len, std::string* full, std::string* host)
{
    char h[INET6_ADDRSTRLEN] = "?";
    char serv[16] = "?";
    ::getnameinfo(reinterpret_cast<const sockaddr*>(&ss), len, h, sizeof h, serv, sizeof serv,
                  NI_NUMERICHOST | NI_NUMERICSERV);
    *host = h;
    *full = (host->find(':') != std::string::npos ? "[" + *host + "]" : *host) + ":" + serv;
}

