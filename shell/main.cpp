// whmr: the Women's Health management reports viewer.

#include "ShellApp.h"
#include "ShellCommands.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The code picks the stream as well as the exit status: 0 writes to stdout, anything else to
// stderr. It is handed back so that main can return the call directly.
int Print(const QString& message, int code)
{
    std::FILE* out = code ? stderr : stdout;
    std::fputs(message.toLocal8Bit().constData(), out);
    if (!message.endsWith('\n'))
        std::fputs("\n", out);
    return code;
}

// Compares whole arguments in the raw argv, skipping the program name, so it works before there is
// a QApplication.
bool Asks(int argc, char** argv, std::initializer_list<const char*> options)
{
    for (int i = 1; i < argc; ++i)
        for (const char* option : options)
            if (std::strcmp(argv[i], option) == 0)
                return true;
    return false;
}

// Without a display Qt would abort; say what to do instead.
bool HasDisplay(int argc, char** argv)
{
    return std::getenv("QT_QPA_PLATFORM") || std::getenv("DISPLAY") ||
           std::getenv("WAYLAND_DISPLAY") || Asks(argc, argv, {"-platform"});
}

} // namespace

int main(int argc, char** argv)
{
    // Set ahead of the early exits below, so that a command run without a window has the same
    // application names.
    QApplication::setOrganizationName(QStringLiteral("whmr"));
    QApplication::setApplicationName(QStringLiteral("whmr"));
    QApplication::setApplicationDisplayName(QStringLiteral("Women's Health Management Reports"));
    QApplication::setApplicationVersion(QStringLiteral(WHMR_VERSION));

    // report, --register, --unregister: no window.
    if (const std::optional<int> done = RunShellCommand(argc, argv))
        return *done;

    QString message;
    int code = 0;
    // Answered before the display check, so help and version work on a machine without one. The
    // list is built by hand because QApplication::arguments() needs an application object.
    if (Asks(argc, argv, {"-h", "--help", "-?", "-v", "--version"})) {
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        ParseShellOptions(arguments, &message, &code);
        return Print(message, code);
    }
    if (!HasDisplay(argc, argv))
        return Print(QStringLiteral("whmr: there is no display. Run it under xvfb-run, or set "
                                    "QT_QPA_PLATFORM=offscreen for a window nobody sees."),
                     1);

    QApplication app(argc, argv);
    // QApplication has by now taken out the arguments meant for Qt itself, such as -platform, so
    // the parser does not meet them.
    const auto options = ParseShellOptions(QApplication::arguments(), &message, &code);
    if (!options)
        return Print(message, code);
    if (const QString why = NeedsSharedServer(*options); !why.isEmpty())
        return Print(QStringLiteral("whmr: ") + why, 1);
    return RunShell(*options);
}
