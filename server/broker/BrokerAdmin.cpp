/*
 * Answers each client of the admin socket with one line of JSON describing the running listener.
 * ServeAdmin accepts a client, compares its uid with the process's own, and has Document build the
 * text from the tables that TAdminView refers to and from what /proc says about the child
 * processes. ConnectAdmin is the client's end, and both ends get the path from AdminSocketPath.
 * Nothing is kept between calls, so each document is a fresh snapshot.
 */
#include "BrokerAdmin.h"

#include "BrokerListen.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <pwd.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Seconds a process has run, from /proc (clock ticks since boot against the uptime).
long ProcessAge(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    // The process name stands in parentheses and may itself hold spaces or a ')', so fields are
    // counted from the last ')'. A process that has ended leaves the text empty, and its age is
    // -1.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    // Field 22 (starttime); the stream starts at field 3.
    for (int i = 3; i <= 22 && fields >> field; ++i) {
    }
    std::ifstream uptimeFile("/proc/uptime");
    double uptime = 0;
    uptimeFile >> uptime;
    const long ticks = ::sysconf(_SC_CLK_TCK);
    if (ticks <= 0 || field.empty())
        return -1;
    // With an uptime of 1000.5 s, a start at tick 90000 and 100 ticks a second, the age is 1000.5
    // - 900, cut to 100.
    return static_cast<long>(uptime - std::stod(field) / static_cast<double>(ticks));
}

std::string ProcessName(pid_t pid)
{
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// A connection's job processes: the one waiting for a job and those running one (named
// whmr-job once they have their job). Age is the process's, which for the waiting one counts
// from before its job.
nlohmann::json JobsOf(pid_t connection)
{
    // The kernel lists the child pids separated by spaces. If the connection has ended meanwhile,
    // nothing can be read and the array stays empty.
    nlohmann::json jobs = nlohmann::json::array();
    std::ifstream children("/proc/" + std::to_string(connection) + "/task/" +
                           std::to_string(connection) + "/children");
    long pid = 0;
    while (children >> pid) {
        const bool running = ProcessName(static_cast<pid_t>(pid)) == "whmr-job";
        jobs.push_back(
            {{"pid", pid}, {"running", running}, {"age", ProcessAge(static_cast<pid_t>(pid))}});
    }
    return jobs;
}

std::string Document(const TAdminView& view)
{
    nlohmann::json connections = nlohmann::json::array();
    // These figures are counted differently from AdmitTcp's: pending takes a silent connection at
    // once, not after kSilentAfter, and queue leaves the silent ones out, while AdmitTcp holds
    // both sorts against SignOnQueue.
    std::size_t pending = 0, queue = 0, tcp = 0, local = 0, report = 0;
    for (const auto& [pid, child] : view.Children.All()) {
        // A negative slot means the child holds none, so it must not be looked up; it counts as
        // signed on.
        const TSlotState state =
            child.Slot < 0 ? TSlotState::SignedOn : view.Slots.State(child.Slot);
        const bool signedOn = state == TSlotState::SignedOn;
        // Report is tested first because a report peer can hold a slot too. The state looked up
        // above has no effect on such a peer: it is counted under report and shown with signed_on
        // false.
        const char* kind = child.Report ? "report" : child.Slot < 0 ? "local" : "tcp";
        if (child.Report)
            ++report;
        else if (child.Slot < 0)
            ++local;
        else if (signedOn)
            ++tcp;
        else
            ++(state == TSlotState::Silent ? pending : queue);
        // A local peer is the account of its uid; a TCP user's name is known only inside the
        // connection process, so it is not shown yet.
        nlohmann::json user = nullptr;
        // AdmitLocal writes the address as "local:" and the uid, so "local:1000" gives 1000 from
        // position 6.
        if (child.Slot < 0 && !child.Report && child.Peer.rfind("local:", 0) == 0) {
            // getpwuid returns storage that its next call may overwrite, so the name is copied at
            // once. A uid without an account is shown as its digits.
            const passwd* pw = ::getpwuid(static_cast<uid_t>(std::stoul(child.Peer.substr(6))));
            user = pw ? std::string(pw->pw_name) : child.Peer.substr(6);
        }
        connections.push_back({{"pid", pid},
                               {"kind", kind},
                               {"from", child.Peer},
                               {"user", user},
                               {"signed_on", signedOn && !child.Report},
                               {"since", child.Since},
                               {"jobs", JobsOf(pid)}});
    }
    const TBrokerOptions& o = view.Options;
    const TStatusThresholds& t = o.Status;
    // In the pools, a pair of numbers such as {pending, o.MaxPending} becomes a JSON array, while
    // pairs that start with a string become the members of an object.
    const nlohmann::json doc{{"pid", ::getpid()},
                             {"started", view.Started},
                             {"connections", connections},
                             {"pools",
                              {{"pending", {pending, o.MaxPending}},
                               {"queue", {queue, o.SignOnQueue}},
                               {"tcp", {tcp, o.MaxConnections}},
                               {"local", {local, o.MaxConnections}},
                               {"report", report}}},
                             {"locked", view.Guard.LockedCount()},
                             {"tls_cert", o.TlsCert},
                             {"report_replicas", o.ReportReplicas},
                             {"thresholds",
                              {{"disk_warning", t.DiskWarningPct},
                               {"disk_critical", t.DiskCriticalPct},
                               {"cert_warning", t.CertWarningDays},
                               {"cert_critical", t.CertCriticalDays},
                               {"lag_warning", t.LagWarning},
                               {"lag_critical", t.LagCritical}}}};
    // Without the replace handler, dump throws on a string that is not valid UTF-8, such as an odd
    // file name in tls_cert.
    return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

} // namespace

std::string AdminSocketPath(const std::string& dir)
{
    return BrokerRunDir(dir) + "/admin.sock";
}

int ListenAdmin(const std::string& dir, std::string* err)
{
    return ListenUnix(AdminSocketPath(dir), err);
}

int ConnectAdmin(const std::string& dir)
{
    const std::string path = AdminSocketPath(dir);
    sockaddr_un addr{};
    // A path as long as sun_path would leave no room for the closing zero, which comes from addr
    // being zeroed above.
    if (path.size() >= sizeof addr.sun_path)
        return -1;
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    // This is also -1 when socket itself failed. Otherwise the caller owns the descriptor and has
    // to close it.
    return fd;
}

void ServeAdmin(int fd, const TAdminView& view)
{
    const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0)
        return;
    ucred cred{};
    socklen_t len = sizeof cred;
    // The kernel recorded these credentials when the client connected, so the client cannot choose
    // them. Any other uid, root included, is closed without an answer.
    if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 &&
        cred.uid == ::geteuid()) {
        // The document is small: it fits the socket's buffer, and a reader too slow for that
        // gets what fitted.
        const std::string text = Document(view);
        (void)::send(client, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    ::close(client);
}
