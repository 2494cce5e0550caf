/*
 * Passes the find and go-to commands on to the report pane and its find bar, which the caller
 * supplies. The constructor ties the bar to the pane, so the find methods only have to drive the
 * bar. GoToPage gets its number from a replaceable runner, scrolls the pane and gives it the
 * focus.
 */
#include "mqReportNavigation.h"

#include "mqFindBar.h"
#include "mqReportView.h"

#include <QCoreApplication>
#include <QInputDialog>

namespace {

QString Tr(const char* text)
{
    return QCoreApplication::translate("TmqWomensHealthMRX", text);
}

} // namespace

TmqReportNavigation::TmqReportNavigation(TmqReportView* pane, TmqFindBar* findBar, QWidget* owner)
    : FPane(pane), FFindBar(findBar)
{
    FFindBar->SetView(FPane);
    FNumberDialogRunner = [owner](const QString& title, const QString& label, int value,
                                  int count) {
        // The dialog accepts nothing below 1, so 0 is free to mean that it was cancelled.
        bool ok = false;
        const int n = QInputDialog::getInt(owner, title, label, value, 1, count, 1, &ok);
        return ok ? n : 0;
    };
}

void TmqReportNavigation::Find()
{
    // A selection on one line is what the user most likely wants to find.
    const QString selected = FPane->SelectedText();
    if (!selected.isEmpty() && !selected.contains(QLatin1Char('\n')) && !FFindBar->isVisible())
        FFindBar->SetFindText(selected);
    FFindBar->Open();
}

void TmqReportNavigation::FindNext()
{
    FFindBar->FindNext();
}

void TmqReportNavigation::FindPrevious()
{
    FFindBar->FindPrevious();
}

void TmqReportNavigation::GoToPage()
{
    if (FPane->LineCount() == 0 || !FNumberDialogRunner)
        return;
    if (FPane->HasPageBreaks()) {
        const int page =
            FNumberDialogRunner(Tr("Go to Page"), Tr("Page (1 to %1):").arg(FPane->PageCount()),
                                FPane->PageOfLine(FPane->TopLine()), FPane->PageCount());
        if (page > 0)
            FPane->GoToPage(page);
    } else {
        const int line =
            FNumberDialogRunner(Tr("Go to Line"), Tr("Line (1 to %1):").arg(FPane->LineCount()),
                                FPane->TopLine() + 1, FPane->LineCount());
        if (line > 0)
            FPane->ScrollToLine(line - 1);
    }
    FPane->setFocus();
}
