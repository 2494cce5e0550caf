#pragma once

// The FileMan components: a lister of file entries, combo boxes filled from it, a radio group
// and a check box. They reach the server through their broker, TmqRPCBShim, which calls the
// lister procedure on the host session.

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QObject>
#include <QString>
#include <QStringList>

#include <vector>

class QButtonGroup;

inline const QString kRpcFmlister = QStringLiteral("ZEMOWHFM LISTER");

class TmqRPCBShim final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TmqRPCBShim)

public:
    explicit TmqRPCBShim(QObject* parent = nullptr);
    ~TmqRPCBShim() override;

    // There is a host session to call.
    bool Connected() const;
    // ZEMOWHFM LISTER: lines "ien^value of field 1^value of field 2..." for the entries of the
    // file that pass the screen and whose .01 begins with the lookup text (every entry for an
    // empty one), in name order; number is "*" for all or the most to return. No lines
    // without a session.
    QStringList ListEntries(const QString& fileNumber, const QStringList& fields,
                            const QString& number, const QString& screen,
                            const QString& lookup) const;

private:
    mutable QStringList FLines;
};

struct TFMEntry
{
    QString IEN;
    QStringList Values; // one per field of TFMLister::RequestedFields, in that order
    QString Value(int fieldIndex) const { return Values.value(fieldIndex); }
};

class TFMLister final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFMLister)
    Q_PROPERTY(QString FileNumber READ FileNumber WRITE SetFileNumber)
    Q_PROPERTY(QStringList FieldNumbers READ FieldNumbers WRITE SetFieldNumbers)
    Q_PROPERTY(QStringList DisplayFields READ DisplayFields WRITE SetDisplayFields)
    Q_PROPERTY(QString Number READ Number WRITE SetNumber)
    Q_PROPERTY(QString Screen READ Screen WRITE SetScreen)

public:
    explicit TFMLister(QObject* parent = nullptr);
    ~TFMLister() override;

    QString FileNumber() const { return FFileNumber; }
    void SetFileNumber(const QString& file) { FFileNumber = file; }
    QStringList FieldNumbers() const { return FFieldNumbers; }
    void SetFieldNumbers(const QStringList& fields) { FFieldNumbers = fields; }
    // The fields shown for an entry, in their order; fields not among FieldNumbers are
    // fetched too.
    QStringList DisplayFields() const { return FDisplayFields; }
    void SetDisplayFields(const QStringList& fields) { FDisplayFields = fields; }
    // "*" for every entry, or the most entries to list ("20").
    QString Number() const { return FNumber; }
    void SetNumber(const QString& number) { FNumber = number; }
    // An M screen expression on the entry's zero node; empty for none.
    QString Screen() const { return FScreen; }
    void SetScreen(const QString& screen) { FScreen = screen; }
    TmqRPCBShim* RPCBroker() const { return FBroker; }
    void SetRPCBroker(TmqRPCBShim* broker) { FBroker = broker; }

    // FieldNumbers followed by the display fields not among them: the fields asked for.
    QStringList RequestedFields() const;
    // The entries, optionally only those whose .01 begins with lookup, at most number of them
    // (Number when empty). Lines without an IEN are left out.
    std::vector<TFMEntry> GetList(const QString& lookup = QString(),
                                  const QString& number = QString()) const;
    // The entry's display fields joined by two spaces (its first field when none are set).
    QString DisplayText(const TFMEntry& entry) const;
    // The entry's value of a field; empty when the field was not asked for.
    QString FieldValue(const TFMEntry& entry, const QString& field) const;

private:
    QString FFileNumber;
    QStringList FFieldNumbers{QStringLiteral(".01")};
    QStringList FDisplayFields;
    QString FNumber = QStringLiteral("*");
    QString FScreen;
    TmqRPCBShim* FBroker = nullptr;
};

// A combo box of file entries: the box shows the entry's FMField, the list its display fields.
class TFMComboBase : public QComboBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFMComboBase)
    Q_PROPERTY(QString FMFile READ FMFile WRITE SetFMFile)
    Q_PROPERTY(QString FMField READ FMField WRITE SetFMField)
    Q_PROPERTY(QString DisplayName READ DisplayName WRITE SetDisplayName)

public:
    explicit TFMComboBase(QWidget* parent = nullptr);
    ~TFMComboBase() override;

    QString FMFile() const { return FFMFile; }
    void SetFMFile(const QString& file) { FFMFile = file; }
    QString FMField() const { return FFMField; }
    void SetFMField(const QString& field) { FFMField = field; }
    QString DisplayName() const { return FDisplayName; }
    void SetDisplayName(const QString& name);
    TFMLister* FMLister() const { return FLister; }
    void SetFMLister(TFMLister* lister) { FLister = lister; }

    // The IEN that item i carries, as text; empty when there is no such item.
    QString IENOf(int i) const;
    // The text the drop-down list shows for item i.
    QString ListText(int i) const;
    // The current entry's IEN as text; empty when none is chosen.
    QString CurrentIEN() const;
    // The index of the entry with that IEN (compared as text, then as a number); -1 when
    // there is none. The current item is not changed.
    int SelectByIEN(const QString& ien) const;
    int SelectByIEN(qint64 ien) const { return SelectByIEN(QString::number(ien)); }

    // The drop-down list is as wide as its longest line (up to the screen), so that no line
    // is cut.
    void showPopup() override;

protected:
    // Replaces the items by the lister's entries; no item is current afterwards.
    void Fill(const std::vector<TFMEntry>& entries);

private:
    class TDelegate;

    QString FFMFile;
    QString FFMField = QStringLiteral(".01");
    QString FDisplayName;
    TFMLister* FLister = nullptr;
};

class TFMComboBox final : public TFMComboBase
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFMComboBox)

public:
    explicit TFMComboBox(QWidget* parent = nullptr);
    ~TFMComboBox() override;

    // Fills the box with every entry the lister gives. A box once filled so fills itself
    // again when the host tells of a reconnect (mqSessionNotice, mqHost.h), its current entry
    // kept when the file still holds it.
    void GetList();

private:
    void SessionReconnected();

    bool FListed = false;
    bool FListing = false;      // GetList is asking the server
    bool FRefillWanted = false; // a reconnect came meanwhile
};

// An editable combo box that finds entries by the text typed or handed to it.
class TFMComboBoxLookUp final : public TFMComboBase
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFMComboBoxLookUp)
    Q_PROPERTY(QString FinderNumber READ FinderNumber WRITE SetFinderNumber)

public:
    explicit TFMComboBoxLookUp(QWidget* parent = nullptr);
    ~TFMComboBoxLookUp() override;

    // The most entries a look-up lists.
    QString FinderNumber() const { return FFinderNumber; }
    void SetFinderNumber(const QString& number) { FFinderNumber = number; }

    // Lists the entries whose .01 begins with the text and shows the one that matches: the
    // entry whose shown value equals the text (letter case ignored), or the only one found.
    // Returns its index; -1, with the text kept and the found entries listed, when none
    // matches. An empty text empties the box without a call.
    int LookUp(const QString& text);
    // An entry is chosen and shown.
    bool HasSelection() const;

    // The arrow and Alt+Down open a list with entries in it: the first page (FinderNumber
    // entries) while nothing is typed, the entries found for the text otherwise.
    void showPopup() override;

protected:
    // Enter chooses the entry the text names and goes no further: it does not press the
    // dialog's default button.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void EditingFinished();

    QString FFinderNumber = QStringLiteral("20");
};

// A radio group whose items each carry an internal code.
class TFMRadioGroup final : public QGroupBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFMRadioGroup)
    Q_PROPERTY(QStringList Items READ Items WRITE SetItems)
    Q_PROPERTY(QStringList FMInternalCodes READ FMInternalCodes WRITE SetFMInternalCodes)
    Q_PROPERTY(int ItemIndex READ ItemIndex WRITE SetItemIndex)
    Q_PROPERTY(int Columns READ Columns WRITE SetColumns)
    Q_PROPERTY(int Tag READ Tag WRITE SetTag)

public:
    explicit TFMRadioGroup(QWidget* parent = nullptr);
    ~TFMRadioGroup() override;

    QStringList Items() const { return FItems; }
    void SetItems(const QStringList& items);
    QStringList FMInternalCodes() const { return FCodes; }
    void SetFMInternalCodes(const QStringList& codes) { FCodes = codes; }
    int Columns() const { return FColumns; }
    void SetColumns(int columns);
    int Tag() const { return FTag; }
    void SetTag(int tag) { FTag = tag; }

    // The chosen item; -1 for none. Choosing an item in code raises OnClick as a click does.
    int ItemIndex() const;
    void SetItemIndex(int i);
    // The chosen item's code; empty when none is chosen or it has no code.
    QString Code() const;
    // Chooses the item of that code and returns its index; none is chosen (-1) when no item
    // has it.
    int SelectByCode(const QString& code);

signals:
    // An item became chosen, by the user or by code.
    void OnClick();

private:
    void Rebuild();
    void ButtonToggled(int id, bool checked);

    QStringList FItems;
    QStringList FCodes;
    int FColumns = 1;
    int FTag = 0;
    QButtonGroup* FGroup = nullptr;
};

class TFMCheckBox final : public QCheckBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFMCheckBox)

public:
    explicit TFMCheckBox(QWidget* parent = nullptr);
    ~TFMCheckBox() override;

signals:
    // The check state changed, by the user or by code.
    void OnClick();
};
