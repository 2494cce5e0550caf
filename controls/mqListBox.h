#pragma once

// The framework list box: caret-delimited item lines of which chosen pieces are shown, with
// ID accessors, optional check marks, a hook before each line is painted and hints for lines
// wider than the list.

#include <QFont>
#include <QListWidget>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QStyle>
#include <QVariant>

class TmqListBox;

// The lines of a list box, reached as a string list: TmqListBox::Items().
class TmqListItems final
{
public:
    explicit TmqListItems(TmqListBox* owner) : FOwner(owner) {}

    int Count() const;
    QString Strings(int i) const;
    QString operator[](int i) const { return Strings(i); }
    void* Objects(int i) const;
    template <typename T> T* ObjectAs(int i) const { return static_cast<T*>(Objects(i)); }
    void SetObject(int i, void* object);
    // Adds the line (at its sorted place in a sorted list) and returns its index.
    int Add(const QString& line, void* object = nullptr);
    void Insert(int i, const QString& line, void* object = nullptr);
    void Delete(int i);
    void Clear();
    // Replaces every line; objects are dropped.
    void SetLines(const QStringList& lines);
    QStringList Lines() const;

private:
    TmqListBox* FOwner;
};

class TmqListBox final : public QListWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TmqListBox)
    Q_PROPERTY(QString Pieces READ Pieces WRITE SetPieces)
    Q_PROPERTY(QString Delimiter READ Delimiter WRITE SetDelimiter)
    Q_PROPERTY(bool MultiSelect READ MultiSelect WRITE SetMultiSelect)
    Q_PROPERTY(bool CheckBoxes READ CheckBoxes WRITE SetCheckBoxes)
    Q_PROPERTY(bool Sorted READ Sorted WRITE SetSorted)
    Q_PROPERTY(bool LongLineHints READ LongLineHints WRITE SetLongLineHints)
    Q_PROPERTY(int ItemHeight READ ItemHeight WRITE SetItemHeight)

public:
    explicit TmqListBox(QWidget* parent = nullptr);
    ~TmqListBox() override;

    TmqListItems Items() { return TmqListItems(this); }
    // Read-only access: only the const members of the result can be called.
    const TmqListItems Items() const { return TmqListItems(const_cast<TmqListBox*>(this)); }
    int Count() const { return count(); }

    // The pieces shown, as piece numbers separated by commas ("2", "2,3"); shown pieces are
    // joined by one space. Empty shows the whole line.
    QString Pieces() const { return FPieces; }
    void SetPieces(const QString& pieces);
    QString Delimiter() const { return FDelimiter; }
    void SetDelimiter(const QString& delimiter);

    // Piece 1 of line i as text (in a variant), as text, and as a 64-bit integer (0 when it
    // is not an integer).
    QVariant GetID(int i) const { return GetStrID(i); }
    QString GetStrID(int i) const;
    qint64 GetIEN(int i) const;
    // The same for the current line; empty or 0 when there is none.
    QVariant GetItemID() const;
    qint64 GetItemIEN() const;
    QString GetDisplayText(int i) const;
    // Makes the first line whose piece 1 equals the ID (text compared exactly) current and
    // returns its index; with no such line nothing is current and -1 is returned.
    int SelectByID(const QVariant& id);
    int SelectByIEN(qint64 ien);

    // The current line; -1 when none is selected. Setting it does not raise OnClick.
    int ItemIndex() const;
    void SetItemIndex(int i);
    bool Selected(int i) const;
    void SetSelected(int i, bool selected);
    int SelCount() const;

    bool MultiSelect() const { return FMultiSelect; }
    void SetMultiSelect(bool multi);

    bool CheckBoxes() const { return FCheckBoxes; }
    void SetCheckBoxes(bool on);
    bool GetChecked(int i) const;
    // Raises OnClickCheck when the mark changes, exactly as a click of the user does.
    void SetChecked(int i, bool checked);

    bool Sorted() const { return FSorted; }
    void SetSorted(bool sorted);

    // Tool tips showing the whole text of a line that is wider than the list.
    bool LongLineHints() const { return FLongLineHints; }
    void SetLongLineHints(bool on) { FLongLineHints = on; }

    // Fixed height of every line in pixels; 0 for the style's height.
    int ItemHeight() const { return FItemHeight; }
    void SetItemHeight(int height);

    // Whether line i's shown text is wider than the visible width of the list.
    bool IsLineClipped(int i) const;

signals:
    // A click or keyboard move of the user onto a line.
    void OnClick();
    // A check mark changed, from the user or from code.
    void OnClickCheck(int index);
    // Raised before line index is painted; the handler may change the font used.
    void OnBeforeDraw(int index, const QRect& rect, QStyle::State state, QFont& font);

protected:
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;

private:
    friend class TmqListItems;
    class TItem;
    class TDelegate;

    QListWidgetItem* NewItem(const QString& line, void* object) const;
    QString DisplayTextOf(const QString& line) const;
    void RefreshDisplayTexts();
    void ItemChanged(QListWidgetItem* item);
    void ItemClicked(QListWidgetItem* item);

    QString FPieces;
    QList<int> FPieceNumbers;
    QString FDelimiter = QStringLiteral("^");
    bool FMultiSelect = false;
    bool FCheckBoxes = false;
    bool FSorted = false;
    bool FLongLineHints = true;
    int FItemHeight = 0;
    TDelegate* FDelegate = nullptr;
    // The line selected when the mouse button went down, and whether its release was a click.
    int FPressedIndex = -1;
    bool FClicked = false;
};
