#pragma once

// The find bar under a report view: typing searches as it goes, Enter and Shift+Enter (or F3
// and Shift+F3 where the host binds them) go to the next and previous match, Esc closes it
// whichever of its controls has the focus.

#include <QWidget>

#include <memory>

class TmqReportView;

namespace Ui {
class TmqFindBar;
}

class TmqFindBar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TmqFindBar)

public:
    explicit TmqFindBar(QWidget* parent = nullptr);
    ~TmqFindBar() override;

    void SetView(TmqReportView* view);
    // Shows the bar with the search text selected, ready for typing.
    void Open();
    void Close();
    void FindNext();
    void FindPrevious();
    void SetFindText(const QString& text);
    // What the bar says of the matches: "n of m", "No matches" or nothing.
    QString MatchText() const;

    // Handlers.
    void edFindChange();
    void ckbMatchCaseClick();
    void ViewFindChange();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Search();

    std::unique_ptr<Ui::TmqFindBar> FUi;
    TmqReportView* FView = nullptr;
};
