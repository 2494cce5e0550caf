#pragma once

// The broker's listening sockets (see Broker.h): the Unix socket in a directory of this user
// that no one else can write, and TCP on a numeric address. Each returns the socket, or -1
// with a reason.

#include <string>
#include <sys/socket.h>

// The socket's directory must be this user's and writable by nobody else, so that no one can
// put another socket in its place. Created (0700) when missing.
bool CheckSocketDir(const std::string& dir, std::string* err);

// Mode 0600; a socket left by a server that ended without cleaning up is replaced, one that
// another server answers on is refused.
int ListenUnix(const std::string& path, std::string* err);

// port 0: any free one. *bound: the address and port taken, "ADDR:PORT" ([ADDR]:PORT for IPv6).
int ListenTcp(const std::string& address, int port, std::string* bound, std::string* err);

// "ADDR:PORT" of a TCP peer ([ADDR]:PORT for IPv6), and the address alone.
void PeerName(const sockaddr_storage& ss, socklen_t len, std::string* full, std::string* host);
