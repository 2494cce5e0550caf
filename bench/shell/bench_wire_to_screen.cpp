// A big report from the bytes of its complete notification to the first painted screen, as the
// session reads it: through the line framer (in the socket's read chunks), the completion reader
// into the report buffer, the report type's record and the pane. Beside it, in the same run:
// a warm memcpy of the same bytes, and the plain editor widget fed from the same message
// (document parse, lines joined into one string, setPlainText, first paint).
//
//   bench_wire_to_screen [LINES ...]      default 100000 1000000 4000000
//
// Each case runs in fresh processes of this program (--case NAME --lines N), the cases taking
// turns, kRounds rounds (BENCH_ROUNDS overrides); each figure is the median of the rounds, the
// worst beside it. "session-4k" is the session's road with transparent huge pages refused to
// its process. The plain editor is left out above kPlainMost lines (its document of the whole
// message alone takes gigabytes there). Memory: the process's growth once the report is shown
// (the message held before and after), against the report's UTF-8 bytes.

#include "BenchSupport.h"
#include "BrokerSession.h"
#include "WireJson.h"
#include "mqCommaText.h"
#include "mqReportView.h"
#include "mqWHealthMRUtil.h"

#include <QApplication>
#include <QImage>
#include <QPlainTextEdit>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace bench;

constexpr int kRepeats = 3;
constexpr int kRounds = 5;
constexpr int kPlainMost = 1000000;
constexpr std::size_t kReadChunk = std::size_t{256} << 10; // as the session reads its socket

// A message of report rows of about 80 bytes, some with quotes and a non-ASCII name, written
// straight into one string (no heap of small pieces left behind to blur the memory figures).
std::string Message(int lines)
{
    static const char* const names[] = {"SMITH,JANE", "O'NEIL,MARY \\\"MOLLY\\\"", "DOE,ANN",
                                        "GARCIA-LOPEZ,ROSA", "NGUY\xE1\xBB\x84N,TH\xE1\xBB\x8A"};
    std::string message = "{\"jsonrpc\":\"2.0\",\"method\":\"complete\",\"params\":{\"handle\":1,\"lines\":[";
    message.reserve(static_cast<std::size_t>(lines) * 90 + 100);
    for (int i = 0; i < lines; ++i) {
        char row[160];
        std::snprintf(row, sizeof row, "%s\"%-24.24s%-7d%-6s%-11s%-14s%-11s%6d\"", i ? "," : "",
                      names[i % 5], 100000 + i % 900000, i % 3 ? "PAP" : "MAM", "03/14/2025",
                      "COLPOSCOPY", "04/14/2025", i % 400);
        message += row;
    }
    message += "]}}\n";
    return message;
}

// The session's road: framer, completion reader, record, pane.
bool Arrive(const std::string& message, TRRecord& record, TmqReportView& view, QImage& image)
{
    wire::TLineFramer framer(std::size_t{1} << 30); // the session's limit
    for (std::size_t at = 0; at < message.size(); at += kReadChunk)
        framer.Feed(message.data() + at, std::min(kReadChunk, message.size() - at));
    wire::TPageBuffer line;
    if (framer.Next(line) != wire::TLineFramer::TStatus::Line)
        return false;
    std::int64_t handle = 0;
    TReportText report;
    if (!TBrokerSession::ReadCompletion(line, handle, report) || handle != 1)
        return false;
    SetRecordState(&record, report, rfHasReport | rfNotViewed, 0);
    view.SetReport(record.StateText);
    Paint(&view, image);
    return true;
}

// Prints "open=MS grow=BYTES bytes=BYTES huge=BYTES".
int RunCase(const std::string& caseName, int lines)
{
    const std::string name = TakeSmallPagesSuffix(caseName);
    QImage image(800, 600, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> times;
    qint64 grow = 0, bytes = 0, huge = 0;
    QElapsedTimer timer;
    TBrokerSession::MapBigBuffers(); // as in the client
    std::string message = Message(lines);
    ::malloc_trim(0); // the lines the message was made from are not to be counted as free room
    if (name == "memcpy") {
        std::vector<char> copy(message.size());
        std::memcpy(copy.data(), message.data(), message.size()); // warm
        for (int r = 0; r < kRepeats; ++r) {
            timer.start();
            std::memcpy(copy.data(), message.data(), message.size());
            times.push_back(Ms(timer));
        }
        if (copy[copy.size() / 2] == 0x7f)
            std::puts("");
    } else if (name == "session") {
        TmqReportView view;
        view.resize(image.size());
        view.show();
        Paint(&view, image);
        TRRecord record;
        // The first arrival measures memory, beside the message held before and after.
        const qint64 before = ResidentBytes();
        for (int r = 0; r <= kRepeats; ++r) {
            timer.start();
            if (!Arrive(message, record, view, image)) {
                std::fprintf(stderr, "the message could not be read\n");
                return 1;
            }
            times.push_back(Ms(timer));
            if (r == 0)
                grow = ResidentBytes() - before;
        }
        huge = HugePageBytes();
        times.erase(times.begin()); // the first one also faulted the pages of the message copy
        bytes = view.Report().ByteSize();
        if (view.LineCount() != lines) {
            std::fprintf(stderr, "%d lines shown, %d sent\n", view.LineCount(), lines);
            return 1;
        }
    } else if (name == "plaintext") {
        QPlainTextEdit edit;
        edit.setReadOnly(true);
        edit.setLineWrapMode(QPlainTextEdit::NoWrap);
        edit.resize(image.size());
        edit.show();
        Paint(&edit, image);
        for (int r = 0; r < kRepeats; ++r) {
            timer.start();
            wire::TMessage m;
            wire::TError e;
            wire::TCompleteParams done;
            std::string why;
            if (!wire::ParseMessage(message, m, e, wire::kAnswerBounds) ||
                !wire::DecodeComplete(m.Params, done, &why))
                return 1;
            m = {};
            QString text;
            for (const std::string& l : done.Lines) {
                if (!text.isEmpty())
                    text += QLatin1Char('\n');
                text += QString::fromUtf8(l.data(), static_cast<qsizetype>(l.size()));
            }
            done = {};
            edit.setPlainText(text);
            Paint(&edit, image);
            times.push_back(Ms(timer));
            edit.clear();
        }
    } else {
        std::fprintf(stderr, "unknown case %s\n", name.c_str());
        return 2;
    }
    std::printf("open=%.3f grow=%lld bytes=%lld huge=%lld\n", Median(times),
                static_cast<long long>(grow), static_cast<long long>(bytes),
                static_cast<long long>(huge));
    return 0;
}

int RunAll(int lines, int rounds)
{
    std::map<QString, std::vector<double>> open;
    std::vector<double> grow, ratios, ratios4k;
    std::map<QString, std::vector<double>> huge;
    double bytes = 0;
    QStringList cases{"memcpy", "session", "session-4k"};
    if (lines <= kPlainMost)
        cases << "plaintext";
    for (int round = 0; round < rounds; ++round)
        for (const QString& name : cases) {
            auto values = RunCaseProcess(name, lines);
            if (values.empty()) {
                std::fprintf(stderr, "case %s failed\n", qPrintable(name));
                return 1;
            }
            open[name].push_back(values["open"]);
            huge[name].push_back(values["huge"]);
            if (name == "session") {
                grow.push_back(values["grow"]);
                bytes = values["bytes"];
            }
            if (name == "session-4k") {
                // Each round's ratio to the memcpy of the same round.
                ratios.push_back(open["session"].back() / open["memcpy"].back());
                ratios4k.push_back(open["session-4k"].back() / open["memcpy"].back());
            }
        }
    const double growth = Median(grow);
    const std::size_t size = Message(lines).size();
    std::printf("complete message of %d lines, %.1f MB; report %.1f MB of UTF-8 "
                "(median of %d alternating rounds, worst beside it; load %s)\n",
                lines, size / 1e6, bytes / 1e6, rounds, Load().c_str());
    const auto row = [&](const char* what, const QString& name) {
        std::printf("  %-44s %9.1f ms  (worst %9.1f ms)\n", what, Median(open[name]),
                    Worst(open[name]));
    };
    row("warm memcpy of the message:", "memcpy");
    row("session to record and pane, first paint:", "session");
    row("the same, huge pages refused:", "session-4k");
    if (lines <= kPlainMost)
        row("document parse, setPlainText, first paint:", "plaintext");
    std::printf("  memory growth with the report shown: %.1f MB, %.2fx its UTF-8 bytes "
                "(goal at most 1.3x)\n",
                growth / 1e6, growth / bytes);
    std::printf("  in transparent huge pages with the report shown (AnonHugePages): %.1f MiB, "
                "huge pages refused %.1f MiB\n",
                Median(huge["session"]) / (1 << 20), Median(huge["session-4k"]) / (1 << 20));
    std::printf("ratios: %.1fx the warm memcpy (worst round %.1fx; goal within 7x); huge pages "
                "refused %.1fx (worst %.1fx)",
                Median(ratios), Worst(ratios), Median(ratios4k), Worst(ratios4k));
    if (lines <= kPlainMost)
        std::printf("; %.1fx faster than the plain editor",
                    Median(open["plaintext"]) / Median(open["session"]));
    std::printf("\n");
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string name;
    int lines = 1000000;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--case") == 0)
            name = argv[i + 1];
        else if (std::strcmp(argv[i], "--lines") == 0)
            lines = std::atoi(argv[i + 1]);
    }
    if (!name.empty()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return RunCase(name, lines);
    }
    QCoreApplication app(argc, argv);
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        if (std::atoi(argv[i]) > 0)
            sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {100000, 1000000, 4000000};
    const int rounds = qEnvironmentVariableIsSet("BENCH_ROUNDS")
                           ? std::max(1, qEnvironmentVariableIntValue("BENCH_ROUNDS"))
                           : kRounds;
    std::printf("load at start: %s\n", Load().c_str());
    for (int lines : sizes)
        if (RunAll(lines, rounds) != 0)
            return 1;
    std::printf("load at end: %s\n", Load().c_str());
    return 0;
}
