/*
 * Answers remote procedure calls from entries held in memory, so what a caller files is what it
 * reads back. The constructor installs Answer as the session's responder; Answer takes a queued
 * refusal first, then compares the name with the procedures it knows, and returns false for
 * others. Filing, item changes and deletion require the caller to own the entry, while reading
 * does not. Entries and savepoints share the entry number as key. Offered items have to be set
 * before a caller can file them, since both filing and print names look them up.
 */
#include "FakeDefinitionServer.h"

#include "mqMString.h"
#include "mqWHealthMRUtil.h"

#include <algorithm>
#include <climits>
#include <tuple>

namespace {

const QString kCaret = QStringLiteral("^");
const QString kRpcLister = QStringLiteral("ZEMOWHFM LISTER");

// A parameter the caller left out reads as empty text, so a short call ends in a refusal or an
// empty answer, not an access past the end.
QString Text(const TParamList& params, size_t i)
{
    return i < params.size() ? params[i].Text : QString();
}

QStringList Values(const TParamList& params, size_t i)
{
    // Only the values are kept, in the order of the pairs; their keys are dropped.
    QStringList values;
    if (i < params.size())
        for (const TMultList::TPair& p : params[i].Pairs)
            values << p.Value;
    return values;
}

} // namespace

FakeDefinitionServer::FakeDefinitionServer(FakeSession& session, int user)
    : FSession(session), FUser(user)
{
    // The responder holds this, so the object has to outlive the calls made on the session.
    FSession.SetResponder([this](const QString& name, const TParamList& params,
                                 QStringList& reply) { return Answer(name, params, reply); });
}

void FakeDefinitionServer::SetOffered(QChar category, const QString& type, const QStringList& lines)
{
    // The category is one character, so keys cannot run together: category P with type "P" is
    // "PP". Setting the same key again replaces its lines.
    FOffered[QString(category) + type] = lines;
}

int FakeDefinitionServer::AddEntry(const TEntry& entry)
{
    // Numbers start at 100 and are not used again after a deletion, so an old savepoint cannot
    // come to belong to a new entry. An entry without a name gets one from its number, as "WH GR
    // 100".
    const int ien = FNextIEN++;
    FEntries[ien] = entry;
    if (FEntries[ien].Name.isEmpty())
        FEntries[ien].Name = QStringLiteral("WH GR %1").arg(ien);
    return ien;
}

const FakeDefinitionServer::TEntry* FakeDefinitionServer::Entry(const QString& ien) const
{
    // Text that is not a number finds nothing, the same as an unknown number. The pointer holds
    // until that entry is erased; adding others does not move it.
    bool ok = false;
    const int n = ien.toInt(&ok);
    const auto it = ok ? FEntries.find(n) : FEntries.end();
    return it == FEntries.end() ? nullptr : &it->second;
}

FakeDefinitionServer::TEntry* FakeDefinitionServer::Find(const QString& ien)
{
    // The cast only takes back the const that Entry adds; the map is not const here.
    return const_cast<TEntry*>(Entry(ien));
}

void FakeDefinitionServer::RefuseNext(const QString& rpc, const QString& reason)
{
    // Refusals queue up per procedure: two of them refuse its next two calls, in order.
    FRefusals[rpc].push_back(reason);
}

QString FakeDefinitionServer::Refusal(const QString& rpc)
{
    // Empty text means no refusal to Answer, so a queued reason must have some text to take
    // effect.
    auto it = FRefusals.find(rpc);
    if (it == FRefusals.end() || it->empty())
        return {};
    const QString reason = it->front();
    it->pop_front();
    return reason;
}

QString FakeDefinitionServer::Offered(QChar category, const QString& type, const QString& id) const
{
    // The whole first piece is compared, so id "1" does not match a line for "12".
    for (const QString& line : FOffered.value(QString(category) + type))
        if (Piece(line, kCaret, 1) == id)
            return line;
    return {};
}

QStringList FakeDefinitionServer::PrintLines(const TEntry& e) const
{
    // Those the filed order names, in its order; then the others by name.
    std::vector<std::tuple<int, QString, QString>> rows; // rank, name in capitals, line
    // With PrintOrder 3,1 and items 1, 2 and 3 stored, item 3 gets rank 1, item 1 rank 2, and item
    // 2 goes last without a rank piece. Ranks count from 0 here and from 1 in the line.
    for (const auto& [item, width] : e.Print) {
        const int rank = e.PrintOrder.indexOf(item);
        const QString name = Piece(Offered(u'P', e.ReportType, item), kCaret, 2).toUpper();
        rows.emplace_back(rank < 0 ? INT_MAX : rank, name,
                          item + kCaret + QString::number(width) +
                              (rank < 0 ? QString() : kCaret + QString::number(rank + 1)));
    }
    // Items equal in rank and name keep the order in which they were stored.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
    });
    QStringList lines;
    for (const auto& row : rows)
        lines << std::get<2>(row);
    return lines;
}

bool FakeDefinitionServer::Answer(const QString& name, const TParamList& params, QStringList& reply)
{
    reply.clear();
    // Taken before any branch runs, so a refused call changes nothing. It applies to every
    // procedure name, reads included.
    if (const QString reason = Refusal(name); !reason.isEmpty()) {
        reply << QStringLiteral("0^") + reason;
        return true;
    }
    const auto refuse = [&](const QString& reason) {
        reply << QStringLiteral("0^") + reason;
        return true;
    };
    const auto ok = [&] {
        reply << QStringLiteral("1");
        return true;
    };
    // The caller may change only an entry of its own.
    const auto owned = [&](const QString& ien) -> TEntry* {
        // A missing entry and another user's entry both give nullptr, so the caller gets the same
        // refusal for both.
        TEntry* e = Find(ien);
        return e && e->Owner == FUser ? e : nullptr;
    };

    if (name == kRpcCreatmp) {
        TEntry e;
        // The owner is the number the call names, not FUser; an entry created for someone else
        // cannot then be changed by this caller.
        e.Owner = static_cast<int>(params.at(0).Number);
        e.ReportType = Text(params, 1);
        reply << QStringLiteral("1^%1").arg(AddEntry(e));
        return true;
    }
    if (name == kRpcDeltmp) {
        TEntry* e = owned(Text(params, 0));
        if (!e)
            return refuse(QStringLiteral("the entry belongs to another user"));
        // Filing .02 with anything but "1" clears the mark, after which the entry can be deleted.
        if (e->SaveLogic)
            return refuse(QStringLiteral("a saved report definition is not deleted"));
        FEntries.erase(Text(params, 0).toInt());
        return ok();
    }
    if (name == kRpcFiletmp) {
        TEntry* e = owned(Text(params, 0));
        if (!e)
            return refuse(QStringLiteral("the entry belongs to another user"));
        // All values are checked before the first is stored, so a refused call leaves the entry as
        // it was. A caret would break the pieces of later replies.
        for (const TMultList::TPair& p : params.at(1).Pairs)
            if (p.Value.contains(u'^'))
                return refuse(QStringLiteral("bad value for key ") + p.Key);
        // Keys not listed here are passed over without a refusal. For .12 empty text has its own
        // case because split would give a list of one empty item instead of none.
        for (const TMultList::TPair& p : params.at(1).Pairs) {
            if (p.Key == QLatin1String(".02"))
                e->SaveLogic = p.Value == QLatin1String("1");
            else if (p.Key == QLatin1String(".03"))
                e->ReportName = p.Value;
            else if (p.Key == QLatin1String(".04"))
                e->SeparatePage = p.Value == QLatin1String("1");
            else if (p.Key == QLatin1String(".05"))
                e->CountType = p.Value;
            else if (p.Key == QLatin1String(".07"))
                e->SortItem = p.Value;
            else if (p.Key == QLatin1String(".08"))
                e->SortText = p.Value;
            else if (p.Key == QLatin1String(".12"))
                e->PrintOrder = p.Value.isEmpty() ? QStringList() : p.Value.split(u',');
        }
        return ok();
    }
    if (name == kRpcUpdttmp) {
        TEntry* e = owned(Text(params, 1));
        if (!e)
            return refuse(QStringLiteral("the entry belongs to another user"));
        const QString item = Text(params, 2);
        const QString category = Text(params, 3);
        // Besides limiting the category, this ensures that it has the character at(0) takes below.
        if (category != QLatin1String("P") && category != QLatin1String("S"))
            return refuse(QStringLiteral("the category must be P or S"));
        const QStringList values = Values(params, 4);
        if (Offered(category.at(0), e->ReportType, item).isEmpty())
            return refuse(QStringLiteral("not an item offered for this report type: ") + item);
        if (category == QLatin1String("P")) {
            // toInt gives 0 for a missing or non-numeric value, so both fail the range test: 999
            // is accepted, 1000 and "abc" are refused.
            const int width = values.value(0).toInt();
            if (values.size() != 1 || width < 1 || width > 999)
                return refuse(QStringLiteral("the width must be a whole number from 1 to 999"));
            // An item filed again keeps its place and gets the new width; a new one goes to the
            // end. Screen items below work the same way.
            auto it = std::find_if(e->Print.begin(), e->Print.end(),
                                   [&](const auto& p) { return p.first == item; });
            if (it == e->Print.end())
                e->Print.push_back({item, width});
            else
                it->second = width;
        } else {
            auto it = std::find_if(e->Screen.begin(), e->Screen.end(),
                                   [&](const TItemValues& s) { return s.Item == item; });
            if (it == e->Screen.end())
                e->Screen.push_back({item, values});
            else
                it->Values = values;
        }
        return ok();
    }
    if (name == kRpcDeltype) {
        TEntry* e = owned(Text(params, 0));
        if (!e)
            return refuse(QStringLiteral("the entry belongs to another user"));
        // Removing an item that is not stored also answers 1. PrintOrder stays as filed: with 3,1
        // and item 3 removed, item 1 is still sent with rank 2.
        const QString item = Text(params, 1);
        if (Text(params, 2) == QLatin1String("P"))
            std::erase_if(e->Print, [&](const auto& p) { return p.first == item; });
        else
            std::erase_if(e->Screen, [&](const TItemValues& s) { return s.Item == item; });
        return ok();
    }
    if (name == kRpcPickdef) {
        TEntry* e = Find(Text(params, 1));
        if (!e)
            return refuse(QStringLiteral("no such report definition entry"));
        // The last piece of the answer tells whether the entry was copied: 0 for the caller's own,
        // opened in place with a savepoint, and 1 for a copy of another user's saved definition,
        // which has a new number.
        const int ien = Text(params, 1).toInt();
        if (e->Owner == FUser) {
            FSavepoints[ien] = *e;
            reply << QStringLiteral("1^%1^0").arg(ien);
            return true;
        }
        if (!e->SaveLogic)
            return refuse(QStringLiteral("the entry belongs to another user"));
        // The copy belongs to the caller and is not marked saved, so it can be changed and
        // deleted. Its name is cleared so that AddEntry makes one from the new number.
        TEntry copy = *e;
        copy.Owner = FUser;
        copy.SaveLogic = false;
        copy.Name.clear();
        reply << QStringLiteral("1^%1^1").arg(AddEntry(copy));
        return true;
    }
    if (name == kRpcSavept) {
        if (!owned(Text(params, 0)))
            return refuse(QStringLiteral("the entry belongs to another user"));
        FSavepoints[Text(params, 0).toInt()] = *Find(Text(params, 0));
        return ok();
    }
    if (name == kRpcRestsp || name == kRpcDropsp) {
        // Both calls use the savepoint up. Without one, dropping still answers 1 but restoring is
        // refused. A deleted entry is not brought back: its savepoint is only dropped.
        const auto it = FSavepoints.find(Text(params, 0).toInt());
        if (it == FSavepoints.end())
            return name == kRpcDropsp
                       ? ok()
                       : refuse(QStringLiteral("there is no savepoint of this entry"));
        if (name == kRpcRestsp && Find(Text(params, 0)))
            FEntries[it->first] = it->second;
        FSavepoints.erase(it);
        return ok();
    }
    if (name == kRpcGritems) {
        reply = FOffered.value(Text(params, 0) + Text(params, 1));
        return true;
    }
    if (name == kRpcSpitems) {
        // An unknown entry gives no lines but still counts as answered.
        if (const TEntry* e = Entry(Text(params, 0))) {
            if (Text(params, 1) == QLatin1String("P"))
                reply = PrintLines(*e);
            else
                for (const TItemValues& s : e->Screen)
                    reply << s.Item;
        }
        return true;
    }
    if (name == kRpcGsortfld) {
        const TEntry* e = Entry(Text(params, 0));
        // An unknown entry answers one empty line here, the same as an entry without a sort item.
        reply << (e ? e->SortItem : QString());
        return true;
    }
    if (name == kRpcGrscdata) {
        const TEntry* e = Entry(Text(params, 0));
        reply << (e ? e->ReportName + kCaret + (e->SeparatePage ? "1" : "0") + kCaret + e->CountType
                    : QString());
        return true;
    }
    if (name == kRpcGetvalft) {
        const TEntry* e = Entry(Text(params, 0));
        if (!e)
            return true;
        const QString item = Text(params, 1);
        const QString line = Offered(u'S', e->ReportType, item);
        const QString descriptor = Piece(line, kCaret, 3);
        // Pointer values have a descriptor starting with Q or R and P as its third character; they
        // are sent with a made-up name, so 5 becomes "5^Entry 5".
        const bool pointer = QStringLiteral("QR").contains(descriptor.left(1)) &&
                             descriptor.mid(2, 1) == QLatin1String("P");
        for (const TItemValues& s : e->Screen)
            if (s.Item == item)
                for (const QString& v : s.Values)
                    reply << (pointer && !v.isEmpty() ? v + kCaret + QStringLiteral("Entry ") + v
                                                      : v);
        // For these descriptor types a caller gets one empty line when no value is stored. The
        // isEmpty test is needed because contains is true for empty text.
        if (reply.isEmpty() && QStringLiteral("DFNYJ").contains(descriptor.left(1)) &&
            !descriptor.isEmpty())
            reply << QString();
        return true;
    }
    if (name == kRpcValnumrg || name == kRpcValtxtrg) {
        reply << (FRangesValid ? QStringLiteral("1") : QStringLiteral("0"));
        return true;
    }
    // The fifth parameter is the start of the name: "WH O" leaves only template 8, empty text
    // leaves both.
    if (name == kRpcLister && Text(params, 0) == QLatin1String(".401")) {
        // Two patient search templates: "ien^name^file".
        for (const QString& line :
             {QStringLiteral("7^WH PREGNANT^2"), QStringLiteral("8^WH OVER 40^2")})
            if (Piece(line, kCaret, 2).startsWith(Text(params, 4)))
                reply << line;
        return true;
    }
    if (name == kRpcLister && Text(params, 0) == QLatin1String("9002086.88")) {
        // Saved definitions of the report type the screen names, of the owner it names when it
        // names one: "ien^field^field..." of the fields asked for (.01 name, .03 report name,
        // .09 the owner's name, "USER,n").
        const QString screen = Text(params, 3);
        // The owner is what follows "U,9)=" in the screen, so the number has to end it; without
        // that text any owner matches.
        const QString owner = Piece(screen, QStringLiteral("U,9)="), 2);
        const QStringList fields = Text(params, 1).split(u';');
        for (const auto& [ien, e] : FEntries) {
            // The type is looked for with its quotation marks, so the letter P elsewhere in the
            // screen does not count as type "P".
            if (!e.SaveLogic || !screen.contains(u'"' + e.ReportType + u'"') ||
                (!owner.isEmpty() && owner.toInt() != e.Owner))
                continue;
            QString line = QString::number(ien);
            // A field not known here adds an empty piece, which keeps the others in place. Fields
            // ".01;.09" give "100^WH GR 100^USER,1" for entry 100 of owner 1.
            for (const QString& f : fields)
                line += kCaret + (f == QLatin1String(".01")   ? e.Name
                                  : f == QLatin1String(".03") ? e.ReportName
                                  : f == QLatin1String(".09")
                                      ? QStringLiteral("USER,%1").arg(e.Owner)
                                      : QString());
            reply << line;
        }
        return true;
    }
    return false;
}
