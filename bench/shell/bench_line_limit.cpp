// Memory of the worst line on the viewer's side: a server answers a call with a line that does
// not end, and the session's wire reads it until it passes the line limit. Printed: how far the
// process's peak resident memory rose, how much the server could send before the wire stopped
// reading, and how long the refusal took.
//   bench_line_limit [--baseline BIN] [LIMIT_MB ...]     (default: 1024, the session's default)
// With --baseline, BIN (this benchmark built from another checkout) runs the same limits first
// and its lines are printed above these.

#include "BrokerChannel.h"
#include "BrokerWire.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::size_t StatusBytes(const std::string& name)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(name, 0) == 0)
            return std::stoul(line.substr(name.size())) << 10;
    return 0;
}

double Mb(std::size_t bytes)
{
    return static_cast<double>(bytes) / 1e6;
}

// Sends the start of an answer and then its text, chunk after chunk, until the peer stops
// taking it or flood bytes are sent.
void Flood(int fd, std::size_t flood, std::atomic<std::size_t>* sent)
{
    char request[4096];
    if (::recv(fd, request, sizeof request, 0) <= 0)
        return;
    const std::string head = R"({"jsonrpc":"2.0","id":1,"result":{"text":")";
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    const std::string chunk(1 << 20, 'x');
    while (*sent < flood) {
        const ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
        if (n <= 0)
            break;
        *sent += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

void RunCase(std::size_t limit)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return;
    std::atomic<std::size_t> sent = 0;
    const std::size_t flood = limit + limit / 2;
    std::thread server(Flood, fds[1], flood, &sent);

    QString broke;
    TBrokerWire* self = nullptr;
    TBrokerWire wire([](std::int64_t, TReportText, bool, bool) {},
                     [&](const QString& reason) {
                         if (broke.isEmpty())
                             broke = reason;
                         self->DropChannel();
                     });
    self = &wire;
    wire.SetLineLimit(limit);
    wire.SetCallTimeout(std::chrono::minutes(5));
    wire.Adopt(TBrokerChannel::Plain(fds[0]));

    std::ofstream("/proc/self/clear_refs") << "5";
    const std::size_t before = StatusBytes("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    wire::TCallResult reply;
    QString error;
    wire.Call({"FLOOD", {}}, &reply, &error);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::size_t peak = StatusBytes("VmHWM:") - before;
    server.join();
    std::printf("limit %8.1f MB: peak rise %8.1f MB (%.2f x limit), server sent %8.1f MB, "
                "refused after %.2f s: %s\n",
                Mb(limit), Mb(peak), static_cast<double>(peak) / limit, Mb(sent.load()), seconds,
                qPrintable(broke));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TBrokerWire::MapBigBuffers();
    QString baseline;
    QStringList args;
    std::vector<std::size_t> limits;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--baseline" && i + 1 < argc) {
            baseline = QString::fromLocal8Bit(argv[++i]);
            continue;
        }
        args << QString::fromLocal8Bit(argv[i]);
        limits.push_back(std::strtoull(argv[i], nullptr, 10) << 20);
    }
    if (limits.empty())
        limits.push_back(std::size_t{1} << 30);
    if (!baseline.isEmpty()) {
        QProcess other;
        other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        other.start(baseline, args);
        if (!other.waitForFinished(600000))
            std::fprintf(stderr, "the baseline did not finish\n");
        for (const QByteArray& line : other.readAllStandardOutput().split('\n'))
            if (!line.isEmpty())
                std::printf("baseline: %s\n", line.constData());
    }
    for (const std::size_t limit : limits) {
        if (!baseline.isEmpty())
            std::printf("this:     ");
        RunCase(limit);
    }
    return 0;
}
