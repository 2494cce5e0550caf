#include "BrokerAdmission.h"

#include "BrokerAudit.h"
#include "BrokerListen.h"
#include "WireProtocol.h"

#include <cstddef>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void Refuse(int client, const std::string& why)
{
    const std::string line = wire::MakeError(nullptr, wire::TErrorCode::LimitExceeded, why);
    ::send(client, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(client);
}

} // namespace

bool AdmitReportPeer(int client, const TChildren& children, const TBrokerOptions& options)
{
    // A primary's broker proves the replication key; its connections have a pool of their own.
    std::size_t reports = 0;
    for (const auto& [pid, child] : children.All())
        reports += child.Report ? 1 : 0;
    if (reports >= options.MaxConnections) {
        Refuse(client, "too many connections");
        return false;
    }
    return true;
}

bool AdmitLocal(int client, const TChildren& children, const TBrokerOptions& options,
                TBrokerPeer* peer)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
        cred.uid != ::geteuid()) {
        const std::string line =
            wire::MakeError(nullptr, wire::TErrorCode::NotLoggedIn, "this server is not yours");
        ::send(client, line.data(), line.size(), MSG_NOSIGNAL);
        ::close(client);
        return false;
    }
    // The local socket has a pool of its own: TCP peers never take its places.
    std::size_t local = 0;
    for (const auto& [pid, child] : children.All())
        local += child.Slot < 0 && !child.Report ? 1 : 0;
    if (local >= options.MaxConnections) {
        Refuse(client, "too many connections");
        return false;
    }
    peer->LocalUid = cred.uid;
    peer->Address = "local:" + std::to_string(cred.uid);
    return true;
}

bool AdmitTcp(int client, const sockaddr_storage& ss, socklen_t len, const TChildren& children,
              const TBrokerOptions& options, const TSignOnSlots& slots, SSL_CTX* tls,
              TBrokerPeer* peer, int* slot)
{
    PeerName(ss, len, &peer->Address, &peer->Host);
    peer->Address = "tcp:" + peer->Address;
    // Connections not signed on yet have a small pool of their own.
    std::size_t pending = 0;
    for (const auto& [pid, child] : children.All())
        pending += child.Slot >= 0 && !slots.SignedOn(child.Slot) ? 1 : 0;
    *slot = slots.Free();
    if (pending >= options.MaxPending || *slot < 0) {
        Audit("refused", {{"from", peer->Address},
                          {"reason", pending >= options.MaxPending ? "sign-on pool full"
                                                                   : "connection pool full"}});
        Refuse(client, "too many connections waiting to sign on; try again");
        return false;
    }
    peer->Tls = tls;
    peer->SignedOn = &slots.Flags()[*slot];
    peer->AllSignedOn = slots.Flags();
    peer->Slots = slots.Count();
    return true;
}
