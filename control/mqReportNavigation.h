#pragma once

// Finding text in the report pane and going to a page or line of it: the find bar under the
// pane, opened with the selection as the text to find, and the number dialog of Go to Page.

#include <QString>

#include <functional>

class QWidget;
class TmqFindBar;
class TmqReportView;

class TmqReportNavigation final
{
public:
    // Asks for a number from 1 to count (title and label name what it is); 0 when cancelled.
    using TNumberDialogRunner =
        std::function<int(const QString& title, const QString& label, int value, int count)>;

    // The number dialog opens over owner.
    TmqReportNavigation(TmqReportView* pane, TmqFindBar* findBar, QWidget* owner);
    TmqReportNavigation(const TmqReportNavigation&) = delete;
    TmqReportNavigation& operator=(const TmqReportNavigation&) = delete;

    void SetNumberDialogRunner(TNumberDialogRunner runner)
    {
        FNumberDialogRunner = std::move(runner);
    }

    void Find();
    void FindNext();
    void FindPrevious();
    // Go to a page of a report with page breaks, else to a line.
    void GoToPage();

private:
    TmqReportView* FPane;
    TmqFindBar* FFindBar;
    TNumberDialogRunner FNumberDialogRunner;
};
