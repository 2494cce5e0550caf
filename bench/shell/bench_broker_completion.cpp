// How long a big report takes from its complete line to the comma text a sink receives: the
// session's UTF-8 path against a baseline that goes through UTF-16 strings, side by side.

#include "BrokerSession.h"
#include "mqCommaText.h"

#include <QCoreApplication>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

std::string CompleteLine(int lines)
{
    wire::TCompleteParams done{1, false, {}, {}};
    done.Lines.reserve(static_cast<std::size_t>(lines));
    for (int i = 0; i < lines; ++i)
        done.Lines.push_back("  " + std::to_string(i) + std::string(80, 'x') +
                             " \"caf\xC3\xA9\", 12^34");
    std::string line = wire::MakeNotification(wire::kComplete, wire::EncodeComplete(done));
    line.pop_back();
    return line;
}

// Hands the parsed params straight to the session's converter, so no list of lines is built here.
QByteArray Session(const std::string& line)
{
    wire::TMessage m;
    wire::TError e;
    wire::ParseMessage(line, m, e);
    QByteArray text;
    std::string why;
    TBrokerSession::CompletionText(m.Params, text, why);
    return text;
}

// Decodes the params into a list of strings, widens each to UTF-16, then joins them as comma text,
// so the text is copied at every stage.
QByteArray Baseline(const std::string& line)
{
    wire::TMessage m;
    wire::TError e;
    wire::ParseMessage(line, m, e);
    wire::TCompleteParams done;
    std::string why;
    wire::DecodeComplete(m.Params, done, why);
    QStringList lines;
    for (const std::string& l : done.Lines)
        lines << QString::fromStdString(l);
    return WriteCommaText(lines);
}

// Keeps the fastest of five runs, since interruptions by other work can only lengthen a run.
// Storing into out is timed too, including the release of the previous run's text.
template <typename F> double Best(F f, const std::string& line, QByteArray& out)
{
    double best = 1e30;
    for (int run = 0; run < 5; ++run) {
        const auto t0 = Clock::now();
        out = f(line);
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    for (int lines : {10000, 200000}) {
        const std::string line = CompleteLine(lines);
        QByteArray a, b;
        const double session = Best(Session, line, a);
        const double baseline = Best(Baseline, line, b);
        // A ratio below 1 means the session is faster: 20 ms against 50 ms prints 0.40.
        std::printf("complete of %d lines (%.1f MB): session %.1f ms, UTF-16 baseline %.1f ms, "
                    "ratio %.2f, same text: %s\n",
                    lines, line.size() / 1e6, session, baseline, session / baseline,
                    a == b ? "yes" : "NO");
    }
    return 0;
}
