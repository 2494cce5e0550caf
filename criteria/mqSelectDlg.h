#pragma once

// The selection dialog: a long list of server entries on the left, the chosen entries on the
// right. The entry "ALL^" followed by a label stands for every entry; its button is offered
// only when the list handed in holds it, and while it is chosen it is the only chosen entry.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <memory>

namespace Ui {
class TfrmSelectDlg;
}

class TfrmSelectDlg final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmSelectDlg)

public:
    explicit TfrmSelectDlg(QWidget* parent = nullptr);
    ~TfrmSelectDlg() override;

    // procSpec: a procedure name, optionally "^" and its first parameter.
    void Setup(const QString& procSpec, const QString& allLabel, const QString& caption,
               const QStringList& lines);
    QStringList SelectedLines() const;
    bool AllState() const { return FAllState; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormCreate();
    void btnAddSelClick();
    void AddEntry(bool fromSearchBox);
    void btnAddAllClick();
    void btnRemoveSelClick();
    void btnRemoveAllSelClick();
    void btnMoveClick();
    void btnCancelClick();
    void mqComboBox2KeyUp(int key, Qt::KeyboardModifiers modifiers);
    void mqComboBox2NeedData(const QString& startText, int direction, int position);
    // Text typed into a list of entries stored in capitals is shown in capitals.
    void mqComboBox2TextEdited();
    void MoveEntry(int index, int direction);
    bool IsDuplicate() const;
    void UpdateButtons();
    void FitEntries(const QStringList& page);

    std::unique_ptr<Ui::TfrmSelectDlg> FUi;
    QString FProcName;
    QString FProcParam;
    QString FAllLabel;
    bool FAllState = false;
    // What the pages delivered so far hold: any entry, and any entry with small letters.
    bool FEntriesSeen = false;
    bool FMixedCase = false;
};

// Runs the dialog on lines: read at the start and, only when the result is OK, replaced by the
// chosen lines in their shown order. Returns QDialog::Accepted (1) for OK, otherwise
// QDialog::Rejected (0).
int ExecuteSelectDlg(const QString& procSpec, const QString& allLabel, const QString& caption,
                     QStringList& lines);
