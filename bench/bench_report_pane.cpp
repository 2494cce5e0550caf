// Opening a report in the report pane, from comma text to the first painted screen, beside
// QPlainTextEdit::setPlainText of the same lines plus its first paint, and beside a plain copy
// of the same bytes.
//
//   bench_report_pane [LINES ...]        every case for each report size (default 100000 1000000
//                                        4000000)
//
// Each case runs in a fresh process of this program (--case NAME --lines N), so that the
// memory growth of one case is not hidden by memory another case freed; the cases take turns,
// kRounds rounds (BENCH_ROUNDS overrides), and each figure is the median of the rounds with the
// worst beside it. "pane-4k" is the pane with transparent huge pages refused to its process.

#include "BenchSupport.h"
#include "mqCommaText.h"
#include "mqReportView.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace bench;

constexpr int kRepeats = 5;
constexpr int kRounds = 3;

// A report line with quoted items, commas and runs of blanks, about 70 bytes.
QByteArray ReportLine(int i)
{
    static const char* const names[] = {"SMITH,JANE", "O'NEIL, MARY \"MOLLY\"", "DOE,ANN",
                                        "GARCIA-LOPEZ,ROSA", "NGUYEN,THI"};
    QByteArray line;
    line += QByteArray::number(100000 + i).rightJustified(8, ' ');
    line += "  ";
    line += QByteArray(names[i % 5]).leftJustified(24, ' ');
    line += "  \"PAP\",\"MAMMOGRAM\"  ";
    line += QByteArray::number(3000000 + (i * 37) % 99999);
    line += i % 7 == 0 ? "   , ," : "      ";
    return line;
}

QByteArray CommaText(int lines)
{
    QByteArray text;
    text.reserve(static_cast<qsizetype>(lines) * 84);
    for (int i = 0; i < lines; ++i)
        AppendCommaItem(text, ReportLine(i), i == 0);
    return text;
}

QString PlainText(int lines)
{
    QString text;
    text.reserve(static_cast<qsizetype>(lines) * 72);
    for (int i = 0; i < lines; ++i) {
        if (i)
            text += QLatin1Char('\n');
        text += QString::fromLatin1(ReportLine(i));
    }
    return text;
}

// Runs one case and prints "open=MS grow=BYTES held=BYTES jump=MS first=MS ...": the time from
// the input to the first painted screen, the memory growth while the input is still held, what
// the case keeps once the input has been released, the time of jumping to the last line and
// of painting the first screen alone, and for the pane the time of taking its whole text.
int RunCase(const std::string& caseName, int lines)
{
    const std::string name = TakeSmallPagesSuffix(caseName);
    QImage image(800, 600, QImage::Format_ARGB32_Premultiplied);
    double open = 0, jump = 0, first = 0, text16 = 0, text8 = 0;
    qint64 grow = 0, held = 0, huge = 0;
    QElapsedTimer timer;
    if (name == "memcpy") {
        // Into fresh memory each time, as the pane's buffer is.
        const qint64 start = ResidentBytes();
        QByteArray text = CommaText(lines);
        const auto size = static_cast<size_t>(text.size());
        const qint64 before = ResidentBytes();
        std::vector<double> times;
        char* copy = nullptr;
        for (int r = 0; r <= kRepeats; ++r) {
            free(copy);
            timer.start();
            copy = static_cast<char*>(malloc(size));
            memcpy(copy, text.constData(), size);
            times.push_back(Ms(timer));
            if (r == 0)
                grow = ResidentBytes() - before;
        }
        open = Median(times);
        text = QByteArray();
        held = ResidentBytes() - start;
        if (copy[size / 2] == 0x7f) // keeps the copy alive
            std::puts("");
        free(copy);
    } else if (name == "pane") {
        TmqReportView view;
        view.resize(image.size());
        view.show();
        Paint(&view, image);
        const qint64 start = ResidentBytes();
        QByteArray text = CommaText(lines);
        const qint64 before = ResidentBytes();
        timer.start();
        view.SetCommaText(text);
        Paint(&view, image);
        std::vector<double> opens{Ms(timer)}, jumps, firsts;
        grow = ResidentBytes() - before;
        huge = HugePageBytes();
        text = QByteArray();
        held = ResidentBytes() - start;
        text = CommaText(lines);
        for (int r = 0; r < kRepeats; ++r) {
            timer.start();
            view.ScrollToLine(view.LineCount() - 1);
            Paint(&view, image);
            jumps.push_back(Ms(timer));
            timer.start();
            view.ScrollToTop();
            Paint(&view, image);
            firsts.push_back(Ms(timer));
            timer.start();
            view.SetCommaText(text);
            Paint(&view, image);
            opens.push_back(Ms(timer));
        }
        open = Median(opens);
        jump = Median(jumps);
        first = Median(firsts);
        // The whole text as printing (UTF-16) and export (UTF-8) take it.
        timer.start();
        const qsizetype units = view.Text().size();
        text16 = Ms(timer);
        timer.start();
        const qsizetype bytes = view.Report().Utf8Text().size();
        text8 = Ms(timer);
        if (units + bytes == 0)
            std::puts("");
    } else if (name == "plaintext") {
        QPlainTextEdit edit;
        edit.setReadOnly(true);
        edit.setLineWrapMode(QPlainTextEdit::NoWrap);
        edit.resize(image.size());
        edit.show();
        Paint(&edit, image);
        const qint64 start = ResidentBytes();
        QString text = PlainText(lines);
        const qint64 before = ResidentBytes();
        timer.start();
        edit.setPlainText(text);
        Paint(&edit, image);
        open = Ms(timer);
        grow = ResidentBytes() - before;
        text = QString();
        held = ResidentBytes() - start;
        std::vector<double> jumps, firsts;
        QScrollBar* vbar = edit.verticalScrollBar();
        for (int r = 0; r < kRepeats; ++r) {
            timer.start();
            vbar->setValue(vbar->maximum());
            Paint(&edit, image);
            jumps.push_back(Ms(timer));
            timer.start();
            vbar->setValue(0);
            Paint(&edit, image);
            firsts.push_back(Ms(timer));
        }
        jump = Median(jumps);
        first = Median(firsts);
    } else {
        std::fprintf(stderr, "unknown case %s\n", name.c_str());
        return 2;
    }
    std::printf("open=%.3f grow=%lld held=%lld jump=%.3f first=%.3f text16=%.3f text8=%.3f "
                "huge=%lld\n",
                open, static_cast<long long>(grow), static_cast<long long>(held), jump, first,
                text16, text8, static_cast<long long>(huge));
    return 0;
}

struct TFigures
{
    double Open = 0, Jump = 0, First = 0, Text16 = 0, Text8 = 0;
    double Grow = 0, Held = 0, Huge = 0;
    bool Ok = false;
};

TFigures RunChild(const QString& name, int lines)
{
    TFigures figures;
    std::map<QByteArray, double> values = RunCaseProcess(name, lines);
    if (values.empty())
        return figures;
    figures.Open = values["open"];
    figures.Grow = values["grow"];
    figures.Held = values["held"];
    figures.Jump = values["jump"];
    figures.First = values["first"];
    figures.Text16 = values["text16"];
    figures.Text8 = values["text8"];
    figures.Huge = values["huge"];
    figures.Ok = true;
    return figures;
}

int RunAll(const QStringList& args)
{
    std::vector<int> sizes;
    for (const QString& arg : args)
        if (arg.toInt() > 0)
            sizes.push_back(arg.toInt());
    if (sizes.empty())
        sizes = {100000, 1000000, 4000000};
    const int rounds = qEnvironmentVariableIsSet("BENCH_ROUNDS")
                           ? std::max(1, qEnvironmentVariableIntValue("BENCH_ROUNDS"))
                           : kRounds;
    const double mib = 1024.0 * 1024.0;
    std::printf("Open: from the input to the first painted screen; median of %d alternating "
                "rounds, worst beside it. Growth: while the input is still held.\nHeld: what "
                "stays once the input is released (QPlainTextEdit shares the string it is given, "
                "so only this shows its cost). pane-4k: huge pages refused. Huge: the pane's process in "
                "transparent huge pages (AnonHugePages) with the report shown.\nload at start: %s\n",
                rounds, Load().c_str());
    std::printf("%-9s %-16s %10s %10s %9s %11s %10s %10s %9s\n", "lines", "case", "open ms",
                "worst ms", "x memcpy", "growth MiB", "held MiB", "held B/ln", "huge MiB");
    const std::vector<QString> cases{"memcpy", "pane", "pane-4k", "plaintext"};
    for (int lines : sizes) {
        std::map<QString, std::vector<TFigures>> runs;
        for (int round = 0; round < rounds; ++round)
            for (const QString& name : cases) {
                const TFigures f = RunChild(name, lines);
                if (!f.Ok) {
                    std::fprintf(stderr, "case %s failed at %d lines\n", qPrintable(name), lines);
                    return 1;
                }
                runs[name].push_back(f);
            }
        // Each figure's median over the rounds; the open time's worst too.
        std::map<QString, TFigures> med;
        std::map<QString, double> worst;
        std::vector<double> ratios, ratios4k;
        for (const auto& [name, list] : runs) {
            const auto median = [&](double TFigures::*field) {
                std::vector<double> v;
                for (const TFigures& f : list)
                    v.push_back(f.*field);
                return Median(v);
            };
            TFigures& m = med[name];
            m.Open = median(&TFigures::Open);
            m.Grow = median(&TFigures::Grow);
            m.Held = median(&TFigures::Held);
            m.Jump = median(&TFigures::Jump);
            m.First = median(&TFigures::First);
            m.Text16 = median(&TFigures::Text16);
            m.Text8 = median(&TFigures::Text8);
            m.Huge = median(&TFigures::Huge);
            std::vector<double> opens;
            for (const TFigures& f : list)
                opens.push_back(f.Open);
            worst[name] = Worst(opens);
        }
        // Ratios within each round: the plain editor's time over the pane's of the same round.
        for (int round = 0; round < rounds; ++round) {
            ratios.push_back(runs["plaintext"][round].Open / runs["pane"][round].Open);
            ratios4k.push_back(runs["plaintext"][round].Open / runs["pane-4k"][round].Open);
        }
        const double copy = med["memcpy"].Open;
        for (const QString& name : cases) {
            const TFigures& f = med[name];
            std::printf("%-9d %-16s %10.2f %10.2f %9.1f %11.1f %10.1f %10.1f %9.1f\n", lines,
                        name == "plaintext" ? "QPlainTextEdit" : qPrintable(name), f.Open,
                        worst[name], f.Open / copy, f.Grow / mib, f.Held / mib, f.Held / lines,
                        f.Huge / mib);
        }
        const TFigures& pane = med["pane"];
        const TFigures& plain = med["plaintext"];
        std::printf("          pane vs QPlainTextEdit: %.1fx faster (median of rounds; worst "
                    "round %.1fx; goal at least 40x); huge pages refused: %.1fx (worst %.1fx)\n",
                    Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                    Median(ratios4k), *std::min_element(ratios4k.begin(), ratios4k.end()));
        std::printf("          memory held %.2f of the plain editor's (growth %.2f)\n",
                    pane.Held / plain.Held, pane.Grow / plain.Grow);
        std::printf("          jump to last line and paint: pane %.3f ms (first screen %.3f ms, "
                    "ratio %.2f); QPlainTextEdit %.3f ms (first screen %.3f ms)\n",
                    pane.Jump, pane.First, pane.Jump / pane.First, plain.Jump, plain.First);
        std::printf("          whole pane text: %.2f ms as UTF-16 (print), %.2f ms as UTF-8 "
                    "(export)\n",
                    pane.Text16, pane.Text8);
        std::fflush(stdout);
    }
    std::printf("load at end: %s\n", Load().c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string name;
    int lines = 0;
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
    return RunAll(app.arguments().mid(1));
}
