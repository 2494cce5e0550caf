#pragma once

// The framework combo box: caret-delimited item lines of which chosen pieces are shown, in a
// simple style (an edit box over an always open list) or a drop-down style.
//
// As a long list it holds a window of a sorted server file and fetches it a page at a time:
// whenever it needs lines (first showing, scrolling or moving past either end, typing a start
// text the window does not cover) it raises OnNeedData(startText, direction, position), and the
// handler passes one fetched page to ForDataUse; position is the index the page's first line
// will take (0 before the window, Count() after it). Direction 1 asks for the entries after the
// start text, -1 for those before it. Start texts and the joining of pages are
// TmqLongListPager's (mqLongListPager.h); the sort key is the first shown piece. Home and End
// in the list (Ctrl+Home and Ctrl+End in the edit box) go to the first and last entry of the
// whole file, the window restarted at that end when it does not reach it. When the host tells
// of a reconnect (mqSessionNotice, mqHost.h), a long list that is paging drops its lines and
// reloads around its current entry from the new connection (once the page it is fetching has
// come, when told while it fetches one).

#include "mqLongListPager.h"

#include <QAbstractListModel>
#include <QStringList>
#include <QVariant>
#include <QWidget>

class QFrame;
class QLineEdit;
class QListView;
class QToolButton;

class TmqComboBox final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TmqComboBox)
    Q_PROPERTY(TStyle Style READ Style WRITE SetStyle)
    Q_PROPERTY(QString Pieces READ Pieces WRITE SetPieces)
    Q_PROPERTY(QString Delimiter READ Delimiter WRITE SetDelimiter)
    Q_PROPERTY(bool LongList READ LongList WRITE SetLongList)
    Q_PROPERTY(int LongListPageSize READ LongListPageSize WRITE SetLongListPageSize)
    Q_PROPERTY(QString SynonymChars READ SynonymChars WRITE SetSynonymChars)
    Q_PROPERTY(int DropDownCount READ DropDownCount WRITE SetDropDownCount)
    Q_PROPERTY(bool ItemTipEnable READ ItemTipEnable WRITE SetItemTipEnable)

public:
    enum TStyle
    {
        csSimple,      // edit box over an always open list
        csDropDown,    // edit box with a list that drops down
        csDropDownList // read-only text with a list that drops down
    };
    Q_ENUM(TStyle)

    explicit TmqComboBox(QWidget* parent = nullptr);
    ~TmqComboBox() override;

    TStyle Style() const { return FStyle; }
    void SetStyle(TStyle style);

    // As the list box: piece numbers separated by commas, shown joined by one space; empty
    // shows the whole line.
    QString Pieces() const { return FPieces; }
    void SetPieces(const QString& pieces);
    QString Delimiter() const { return FDelimiter; }
    void SetDelimiter(const QString& delimiter);

    bool LongList() const { return FLongList; }
    void SetLongList(bool on);
    int LongListPageSize() const { return FPager.PageSize(); }
    void SetLongListPageSize(int size);

    // Two characters enclosing a synonym at the end of a shown text ("ASA <ASPIRIN>"); the edit
    // box shows the text without it.
    QString SynonymChars() const { return FSynonymChars; }
    void SetSynonymChars(const QString& chars) { FSynonymChars = chars; }

    int DropDownCount() const { return FDropDownCount; }
    void SetDropDownCount(int lines) { FDropDownCount = qMax(1, lines); }
    bool ItemTipEnable() const { return FItemTips; }
    void SetItemTipEnable(bool on) { FItemTips = on; }

    // Lines.
    int Count() const;
    QStringList Items() const;
    QString Line(int i) const;
    void SetItems(const QStringList& lines);
    // Removes every line; a long list asks for nothing more until InitLongList.
    void Clear();

    QVariant GetID(int i) const { return GetStrID(i); }
    QString GetStrID(int i) const;
    qint64 GetIEN(int i) const; // 0 when piece 1 is not an integer
    QVariant GetItemID() const;
    qint64 GetItemIEN() const;
    QString GetDisplayText(int i) const;
    // The text the edit box shows for line i: the shown text without its synonym.
    QString GetItemText(int i) const;
    // Makes the first line whose piece 1 equals it current and returns its index; -1 and no
    // current line when there is none.
    int SelectByID(const QVariant& id);
    int SelectByIEN(qint64 ien);

    int GetItemIndex() const;
    void SetItemIndex(int i);
    QString GetText() const;
    void SetText(const QString& text);

    // Long lists.
    void InitLongList(const QString& startText);
    void ForDataUse(const QStringList& lines);
    // Drops the lines fetched so far and fetches them again around the current entry, which
    // stays current when the file still holds it.
    void ReloadLongList();
    bool MoreBefore() const { return FPager.MoreBefore(); }
    bool MoreAfter() const { return FPager.MoreAfter(); }

    QLineEdit* EditBox() const { return FEdit; }
    QListView* ListView() const { return FView; }
    bool DroppedDown() const;
    void SetDroppedDown(bool down);

signals:
    void OnNeedData(const QString& startText, int direction, int position);
    // The current line changed, by the user or by code.
    void OnChange();
    void OnDblClick();
    void OnKeyUp(int key, Qt::KeyboardModifiers modifiers);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class TModel;

    void NameParts();
    QString DisplayTextOf(const QString& line) const;
    void StartWindow(const QString& startText, bool atEnd);
    // The first (direction -1) or last (1) entry of the file becomes current.
    void GoToEdge(int direction);
    void RequestPage(int direction);
    void FillView();
    bool Covers(const QString& text) const;
    int FirstAtOrAfter(const QString& text) const;
    int FindTyped(const QString& text);
    void SetCurrent(int i, bool setText);
    void EditTextEdited(const QString& text);
    void ViewCurrentChanged();
    void ViewScrolled(int value);
    void ViewClicked();
    void DropButtonClick();
    void ArrangeStyle();

    TStyle FStyle = csSimple;
    QString FPieces;
    QList<int> FPieceNumbers;
    QString FDelimiter = QStringLiteral("^");
    bool FLongList = false;
    QString FSynonymChars;
    int FDropDownCount = 8;
    bool FItemTips = false;

    bool FStarted = false;
    bool FPaging = false;       // a long list started and not cleared since
    bool FReloadWanted = false; // a reconnect came while a page was fetched
    bool FInRequest = false;
    bool FSettingText = false;
    int FLastIndex = -1;
    QString FLastTyped;
    TmqLongListPager FPager;

    QLineEdit* FEdit = nullptr;
    QToolButton* FButton = nullptr;
    QListView* FView = nullptr;
    QFrame* FPopup = nullptr;
    TModel* FModel = nullptr;
};
