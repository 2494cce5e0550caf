#include "BrokerAdmission.h"

#include "BrokerAudit.h"
#include "BrokerListen.h"
#include "WireProtocol.h"

#include <cstddef>
#include <map>
#include <netinet/in.h>
#include <netinet/tcp.h>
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

bool AdmitReportPeer(int client, const sockaddr_storage& ss, socklen_t len, TChildren& children,
                     const TBrokerOptions& options, TConnectionSlots& reportSlots,
                     TRefusals& refusals, std::string* host, int* slot)
{
    std::string full;
    PeerName(ss, len, &full, host);
    std::size_t reports = 0;
    for (const auto& [pid, child] : children.All())
        reports += child.Report && !child.Evicted ? 1 : 0;
    // Peers still proving themselves give way, the oldest first; verified ones are never
    // taken away.
    while (reports >= options.MaxConnections) {
        pid_t oldest = 0;
        auto at = std::chrono::steady_clock::time_point::max();
        for (const auto& [pid, child] : children.All())
            if (child.Report && !child.Evicted && child.Slot >= 0 &&
                reportSlots.State(child.Slot) == TSlotState::Silent && child.AcceptedAt < at) {
                oldest = pid;
                at = child.AcceptedAt;
            }
        if (!oldest)
            break;
        const std::string victim = children.All().at(oldest).Host;
        if (children.Evict(oldest, reportSlots)) {
            refusals.Note(victim, "unverified report peer closed to make room");
            --reports;
        }
    }
    *slot = reports < options.MaxConnections ? reportSlots.Free() : -1;
    if (*slot < 0) {
        refusals.Note(*host, "report pool full");
        ::close(client);
        return false;
    }
    reportSlots.Use(*slot);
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
        local += child.Slot < 0 && !child.Report && !child.Refusal ? 1 : 0;
    if (local >= options.MaxConnections) {
        Refuse(client, "too many connections");
        return false;
    }
    peer->LocalUid = cred.uid;
    peer->Address = "local:" + std::to_string(cred.uid);
    return true;
}

namespace {

// The oldest silent connection accepted no later than before, of the address that holds the
// most of them (byAddress) or of any; 0 when there is none.
pid_t OldestSilent(const TChildren& children, const TConnectionSlots& slots,
                   std::chrono::steady_clock::time_point before, bool byAddress)
{
    const auto silent = [&](const TChild& child) {
        return child.Slot >= 0 && !child.Evicted && child.AcceptedAt <= before &&
               slots.State(child.Slot) == TSlotState::Silent;
    };
    std::map<std::string, int> perHost;
    std::string busiest;
    int most = 0;
    for (const auto& [pid, child] : children.All())
        if (silent(child) && ++perHost[child.Host] > most) {
            most = perHost[child.Host];
            busiest = child.Host;
        }
    pid_t oldest = 0;
    auto at = before;
    for (const auto& [pid, child] : children.All())
        if (silent(child) && (!byAddress || child.Host == busiest) &&
            (!oldest || child.AcceptedAt < at)) {
            oldest = pid;
            at = child.AcceptedAt;
        }
    return oldest;
}

// Evicts the oldest silent connection (see OldestSilent); false when there is none.
bool MakeRoom(TChildren& children, TConnectionSlots& slots, TRefusals& refusals,
              std::chrono::steady_clock::time_point before, bool byAddress)
{
    for (;;) {
        const pid_t victim = OldestSilent(children, slots, before, byAddress);
        if (!victim)
            return false;
        const std::string host = children.All().at(victim).Host;
        if (children.Evict(victim, slots)) {
            refusals.Note(host, "silent connection closed to make room");
            return true;
        }
    }
}

} // namespace

bool AdmitTcp(int client, const sockaddr_storage& ss, socklen_t len, TChildren& children,
              const TBrokerOptions& options, TConnectionSlots& slots, SSL_CTX* tls,
              TRefusals& refusals, TBrokerPeer* peer, int* slot)
{
    PeerName(ss, len, &peer->Address, &peer->Host);
    peer->Address = "tcp:" + peer->Address;
    const auto now = std::chrono::steady_clock::now();
    std::size_t queued = 0, silent = 0;
    for (const auto& [pid, child] : children.All()) {
        if (child.Slot < 0 || child.Evicted)
            continue;
        const TSlotState state = slots.State(child.Slot);
        queued += state == TSlotState::Silent || state == TSlotState::SigningOn ? 1 : 0;
        silent += state == TSlotState::Silent && now - child.AcceptedAt >= kSilentAfter ? 1 : 0;
    }
    // Only silent connections count toward the small pool; the newest connection is not one.
    const auto aged = now - kSilentAfter;
    for (; silent >= options.MaxPending && MakeRoom(children, slots, refusals, aged, true);
         --silent)
        --queued;
    // A full queue makes room the same way; failing that, the oldest connection still in its
    // first moments goes, whatever its address: a real client has sent its sign-on long before
    // a queue's worth of newer connections has come, so the many addresses of a flood cannot
    // push out the one address of a clinic.
    const bool full = queued >= options.SignOnQueue &&
                      !MakeRoom(children, slots, refusals, aged, true) &&
                      !MakeRoom(children, slots, refusals, now, false);
    *slot = full ? -1 : slots.Free();
    if (*slot < 0) {
        refusals.Note(peer->Host, full ? "sign-on queue full" : "connection pool full");
        return false;
    }
    slots.Use(*slot);
    // A peer that vanishes without a word (a cable pulled, a machine off) is found out within
    // about a minute and a half, so its place, and its user's share, come free.
    const int on = 1, idle = 60, interval = 10, probes = 3;
    ::setsockopt(client, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(client, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(client, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(client, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    peer->Tls = tls;
    peer->Slot = &slots.All()[*slot];
    peer->AllSlots = slots.All();
    peer->Slots = slots.Count();
    return true;
}
