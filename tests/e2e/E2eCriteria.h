#pragma once

// Steps of the end-to-end tests that define criteria in the application's criteria dialog and
// read the reports that come back.

#include "E2eFixture.h"
#include "mqWHealthMR2.h"

#include <QApplication>
#include <QLocale>
#include <QTimer>

#include <functional>

// Runs act on the modal window that the next step opens, once it shows. act must close it
// (unless the window's property "e2eKeepOpen" is set).
inline void WhenModal(std::function<void(QWidget*)> act)
{
    QTimer::singleShot(0, [act = std::move(act)] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) {
            ADD_FAILURE() << "no modal window opened";
            return;
        }
        act(w);
        if (QApplication::activeModalWidget() == w && w->property("e2eKeepOpen").isNull()) {
            ADD_FAILURE() << "the step left " << w->objectName().toStdString() << " open";
            w->close();
        }
    });
}

template <typename T> T* In(QWidget* w, const char* name)
{
    T* child = w->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// A date as the server's reports print it.
inline QString ReportDate(const QDate& date)
{
    return QLocale::c().toString(date, QStringLiteral("MMM dd, yyyy")).toUpper();
}

// Opens the criteria dialog of the selected line with "Define Report Criteria"; act runs on
// the dialog and its panel, and closes it.
inline void DefineCriteria(TViewer& viewer, std::function<void(TfrmReportCriteria*, QWidget*)> act)
{
    WhenModal([act = std::move(act)](QWidget* w) {
        auto* dialog = qobject_cast<TfrmReportCriteria*>(w);
        if (!dialog || !dialog->PanelWidget()) {
            ADD_FAILURE() << "not the criteria dialog with a panel";
            w->close();
            return;
        }
        act(dialog, dialog->PanelWidget());
    });
    QTest::mouseClick(viewer.Button("btnDCriteria"), Qt::LeftButton);
}

// Presses "Retrieve Report" and waits for the report of line; its lines.
inline QStringList Retrieve(TViewer& viewer, int line)
{
    if (!viewer.Button("btnRetrieve")->isEnabled()) {
        ADD_FAILURE() << "Retrieve is disabled";
        return {};
    }
    QTest::mouseClick(viewer.Button("btnRetrieve"), Qt::LeftButton);
    EXPECT_TRUE(viewer.WaitForReport(line));
    return viewer.Pane()->Lines();
}

// The line of the report that begins with label (leading blanks ignored); empty when none.
inline QString LineStarting(const QStringList& report, const QString& label)
{
    for (const QString& line : report)
        if (line.trimmed().startsWith(label))
            return line.trimmed();
    return {};
}

// The numbers of that line after its label, in order.
inline QList<int> NumbersAfter(const QStringList& report, const QString& label)
{
    QList<int> numbers;
    const QString line = LineStarting(report, label);
    const QStringList words = line.mid(label.size()).split(u' ', Qt::SkipEmptyParts);
    for (const QString& word : words) {
        bool ok = false;
        const int n = word.toInt(&ok);
        if (ok)
            numbers << n;
    }
    return numbers;
}
