// Small helpers shared by the report benchmarks: each case runs in a fresh process of the
// benchmark (--case NAME --lines N) and prints its figures as "key=value" pairs on one line,
// which the parent reads back.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QWidget>

#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace bench {

inline qint64 ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

inline void Paint(QWidget* widget, QImage& image)
{
    image.fill(Qt::white);
    widget->render(&image);
}

inline double Ms(const QElapsedTimer& timer)
{
    return timer.nsecsElapsed() / 1e6;
}

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

inline double Worst(const std::vector<double>& v)
{
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

// Bytes of this process in transparent huge pages (AnonHugePages of /proc/self/smaps_rollup):
// shows whether the big buffers got them.
inline qint64 HugePageBytes()
{
    std::ifstream smaps("/proc/self/smaps_rollup");
    std::string key;
    long long kib = 0;
    while (smaps >> key) {
        if (key == "AnonHugePages:") {
            smaps >> kib;
            return kib * 1024;
        }
        smaps.ignore(1 << 20, '\n');
    }
    return 0;
}

// The machine's load averages (1, 5, 15 minutes), as uptime prints them.
inline std::string Load()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// A case named NAME-4k runs as NAME with transparent huge pages refused to this process and
// the big buffers mapped with plain pages (WHMR_SMALL_PAGES): the figure of the system that
// gives none. Returns NAME.
inline std::string TakeSmallPagesSuffix(std::string name)
{
    const std::string suffix = "-4k";
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        ::prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
        ::setenv("WHMR_SMALL_PAGES", "1", 1);
        name.resize(name.size() - suffix.size());
    }
    return name;
}

// Runs case name of this program over lines; its figures, or none when it failed.
inline std::map<QByteArray, double> RunCaseProcess(const QString& name, int lines)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {"--case", name, "--lines", QString::number(lines)});
    std::map<QByteArray, double> values;
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        return values;
    for (const QByteArray& pair : child.readAllStandardOutput().trimmed().split(' ')) {
        const qsizetype eq = pair.indexOf('=');
        if (eq > 0)
            values[pair.left(eq)] = pair.mid(eq + 1).toDouble();
    }
    return values;
}

} // namespace bench
