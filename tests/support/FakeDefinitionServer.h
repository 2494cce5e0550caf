#pragma once

// An in-memory stand-in for the server's general retrieval definition entries: it answers the
// entry procedures (create, file, items, values, delete), the range checks and the lister of
// saved definitions through a FakeSession's responder, so that a panel's filings change what
// it reads back. Refusals follow the server's rules for owners and widths, and more can be
// queued by hand.

#include "FakeSession.h"

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <deque>
#include <map>
#include <vector>

class FakeDefinitionServer final
{
public:
    struct TItemValues
    {
        QString Item;
        QStringList Values; // in key order
        bool operator==(const TItemValues&) const = default;
    };

    struct TEntry
    {
        int Owner = 1;
        bool operator==(const TEntry&) const = default;
        QString Name;
        bool SaveLogic = false;
        QString ReportName;
        bool SeparatePage = false;
        QString CountType = QStringLiteral("D");
        QString ReportType = QStringLiteral("P");
        QString SortItem;
        QString SortText;
        std::vector<std::pair<QString, int>> Print; // item, width
        QStringList PrintOrder;                     // .12: the filed order, empty for none
        std::vector<TItemValues> Screen;
    };

    // Answers on session from now on, as user (the caller's number).
    explicit FakeDefinitionServer(FakeSession& session, int user = 1);

    // Offered items: lines "id^name^width" (P), "id^name^descriptor" (S), "id^name" (R), per
    // report type code.
    void SetOffered(QChar category, const QString& type, const QStringList& lines);
    // Adds an entry and returns its number.
    int AddEntry(const TEntry& entry);
    std::map<int, TEntry>& Entries() { return FEntries; }
    const TEntry* Entry(const QString& ien) const;
    bool Exists(const QString& ien) const { return Entry(ien) != nullptr; }
    // The next call of rpc answers "0^reason" (filing) or no number (CREATMP).
    void RefuseNext(const QString& rpc, const QString& reason);
    // Entries of which a savepoint is kept.
    QList<int> Savepoints() const
    {
        QList<int> ids;
        for (const auto& [ien, e] : FSavepoints)
            ids << ien;
        return ids;
    }
    // VALNUMRG and VALTXTRG answer this.
    void SetRangesValid(bool valid) { FRangesValid = valid; }

private:
    bool Answer(const QString& name, const TParamList& params, QStringList& reply);
    QString Refusal(const QString& rpc);
    TEntry* Find(const QString& ien);
    QString Offered(QChar category, const QString& type, const QString& id) const;
    // SPITEMS "P": the stored items in the order they print, "item^width^rank".
    QStringList PrintLines(const TEntry& e) const;

    FakeSession& FSession;
    int FUser;
    int FNextIEN = 100;
    bool FRangesValid = true;
    std::map<int, TEntry> FEntries;
    std::map<int, TEntry> FSavepoints;    // entry number -> the entry as it was
    QHash<QString, QStringList> FOffered; // category + type -> lines
    QHash<QString, std::deque<QString>> FRefusals;
};
