/*
 * Checks the routines that wrap the report procedures by running them against a fake session. A
 * test sets the reply for a procedure name, calls the routine, then compares the recorded call or
 * the value read out of the reply. Entry and filing replies are caret-separated pieces led by a
 * status, and a good part of the cases probe what happens when that status or a later piece is
 * absent or odd. The listing routines hand out one shared result list, so a later call replaces
 * what an earlier one returned. The closing test covers report records and their lookup by job
 * number, without the fixture.
 */
#include "HostFixture.h"
#include "mqCommaText.h"
#include "mqWHealthMRUtil.h"

#include <functional>

namespace {

using K = TParamKind;

// One routine call and the one session call it must cause. Call is a closure so that the routine
// runs inside the loop, after the recorded calls are cleared, and not while the table is being
// built.
struct RoutineCase
{
    const char* Label;
    std::function<void()> Call;
    QString Rpc;
    // A routine that sends the right name and parameters but asks for the reply in another form,
    // say text where a list is due, still fails on this field.
    FakeSession::TCallKind Kind;
    TParamList Params;
};

// Keeps the pairs in the order given. The same list goes both into the routine and into the
// expected parameter, so the test compares what was passed with what was sent.
TMultList Pairs(std::initializer_list<std::pair<const char*, const char*>> pairs)
{
    TMultList l;
    for (auto [k, v] : pairs)
        l.Add(k, v);
    return l;
}

} // namespace

class UtilTest : public HostFixture
{
};

// Every procedure of the catalogue, with the parameter kinds and order it must send.
TEST_F(UtilTest, EachRoutineSendsItsProcedureAndParameters)
{
    using C = FakeSession::TCallKind;
    // These lists are declared before the table because the FILETMP and UPDTTMP closures capture
    // them by reference and read them only when the loop runs.
    const TMultList fields = Pairs({{".02", "1"}, {".03", "My report"}});
    const TMultList values = Pairs({{"1", "12"}});
    const TMultList criteria = Pairs({{"\"BWCC\",\"12\"", ""}});
    // Some expected parameters do not appear in the call beside them: SNAPLIST and SRCLIST end
    // with 30, and GETVALFT ends with the character S, so the routines supply these themselves.
    // Entry numbers such as "57" travel as text, while the number 7 in CREATMP, UPDTTMP and
    // PICKDEF travels as an integer.
    const std::vector<RoutineCase> cases = {
        {"LISTRPTS", [] { ListReportTypes(); }, kRpcListrpts, C::List, {}},
        {"VALAGERG",
         [] { ValidateAgeRange("15-29"); },
         kRpcValagerg,
         C::Bool,
         {TParam::Txt("15-29")}},
        {"VALNUMRG", [] { ValidateNumRange("1-5"); }, kRpcValnumrg, C::Bool, {TParam::Txt("1-5")}},
        {"VALTXTRG", [] { ValidateTextRange("a:b"); }, kRpcValtxtrg, C::Bool, {TParam::Txt("a:b")}},
        {"SNAPLIST",
         [] { SnapshotList("X", -1); },
         kRpcSnaplist,
         C::List,
         {TParam::Txt("X"), TParam::Int(-1), TParam::Int(30)}},
        {"SRCLIST",
         [] { SourceList("9002086.2", "PAP", 1); },
         kRpcSrclist,
         C::List,
         {TParam::Txt("9002086.2"), TParam::Txt("PAP"), TParam::Int(1), TParam::Int(30)}},
        {"CREATMP",
         [] { CreateTmpEntry(7, "P"); },
         kRpcCreatmp,
         C::Str,
         {TParam::Int(7), TParam::Txt("P")}},
        {"DELTMP", [] { DeleteTmpEntry("57"); }, kRpcDeltmp, C::Str, {TParam::Txt("57")}},
        {"FILETMP",
         [&] { FileTmpEntry("57", fields); },
         kRpcFiletmp,
         C::Str,
         {TParam::Txt("57"), TParam::List(fields)}},
        {"UPDTTMP",
         [&] { UpdateTmpItem(7, "57", "3", u'P', values); },
         kRpcUpdttmp,
         C::Str,
         {TParam::Int(7), TParam::Txt("57"), TParam::Txt("3"), TParam::Chr(u'P'),
          TParam::List(values)}},
        {"DELTYPE",
         [] { DeleteTmpItem("57", "3", u'S'); },
         kRpcDeltype,
         C::Str,
         {TParam::Txt("57"), TParam::Txt("3"), TParam::Chr(u'S')}},
        {"PICKDEF",
         [] { PickDefinition(7, "57"); },
         kRpcPickdef,
         C::Str,
         {TParam::Int(7), TParam::Txt("57")}},
        {"SAVEPT", [] { SaveEntrySavepoint("57"); }, kRpcSavept, C::Str, {TParam::Txt("57")}},
        {"RESTSP", [] { RestoreEntrySavepoint("57"); }, kRpcRestsp, C::Str, {TParam::Txt("57")}},
        {"DROPSP", [] { DropEntrySavepoint("57"); }, kRpcDropsp, C::Str, {TParam::Txt("57")}},
        {"GRITEMS",
         [] { GetOfferedItems("R", "P"); },
         kRpcGritems,
         C::List,
         {TParam::Txt("R"), TParam::Txt("P")}},
        {"SPITEMS",
         [] { GetStoredItems("57", u'P'); },
         kRpcSpitems,
         C::List,
         {TParam::Txt("57"), TParam::Chr(u'P')}},
        {"GSORTFLD", [] { GetSortField("57"); }, kRpcGsortfld, C::Str, {TParam::Txt("57")}},
        {"GRSCDATA", [] { GetReportData("57"); }, kRpcGrscdata, C::Str, {TParam::Txt("57")}},
        {"GETVALFT",
         [] { GetScreenValues("57", "4"); },
         kRpcGetvalft,
         C::List,
         {TParam::Txt("57"), TParam::Txt("4"), TParam::Chr(u'S')}},
    };
    for (const RoutineCase& c : cases) {
        Session.ClearCalls();
        c.Call();
        // Must be an ASSERT: front() on an empty record is undefined. Exactly one call also rules
        // out a routine that sends its procedure twice.
        ASSERT_EQ(Session.Calls().size(), 1u) << c.Label;
        const auto& call = Session.Calls().front();
        EXPECT_EQ(call.Name, c.Rpc) << c.Label;
        EXPECT_EQ(call.Kind, c.Kind) << c.Label;
        EXPECT_EQ(call.Params, c.Params) << c.Label;
    }
    // The two procedures called outside the module: their parameter builders.
    const TParamList desc = ReportDescriptionParams(3);
    ASSERT_EQ(desc.size(), 1u);
    EXPECT_EQ(desc[0].Kind, K::Int);
    const TParamList get = GetReportParams(9002086, criteria, true);
    ASSERT_EQ(get.size(), 3u);
    // Expected as Int64, unlike the Int used for whole numbers in the table above.
    EXPECT_EQ(get[0], TParam::Int64(9002086));
    EXPECT_EQ(get[1], TParam::List(criteria));
    // The flag is sent as the text "1" or "0". The false case below reads index 2 with empty
    // criteria, so an empty list must still take its place in the order.
    EXPECT_EQ(get[2], TParam::Txt("1"));
    EXPECT_EQ(GetReportParams(1, {}, false)[2], TParam::Txt("0"));
}

// The entry is the second piece, and it counts only when the first is exactly "1": "1^57^x" gives
// "57", while "0^57" and " 1^57" give nothing. A bare "1" also gives an empty entry, so the caller
// must treat empty as failure whatever the status was.
TEST_F(UtilTest, CreateTmpEntryReadsOnlyASuccessReply)
{
    const std::pair<const char*, const char*> cases[] = {
        {"1^57", "57"},      {"1", ""},     {"", ""},        {"0^57", ""},
        {"-1^No entry", ""}, {" 1^57", ""}, {"1^57^x", "57"}};
    for (auto [reply, want] : cases) {
        Session.SetText(kRpcCreatmp, reply);
        EXPECT_EQ(CreateTmpEntry(1, "P"), want) << reply;
    }
}

// Filing answers "1" or "0^reason"; a refusal keeps the whole reason, carets included.
TEST_F(UtilTest, FilingRoutinesReturnTheRefusalReason)
{
    struct TCase
    {
        const char* Reply;
        bool Accepted;
        const char* Reason;
    };
    // The status is compared whole, so "11" is a refusal although it starts with 1. Only a "0"
    // status carries a reason: "0^a^b" gives "a^b", everything after the first caret, but "-1^x"
    // gives an empty one.
    const TCase cases[] = {{"1", true, ""},
                           {"0^the width must be a whole number from 1 to 999", false,
                            "the width must be a whole number from 1 to 999"},
                           {"0^a^b", false, "a^b"},
                           {"0", false, ""},
                           {"", false, ""},
                           {"11", false, ""},
                           {"-1^x", false, ""}};
    for (const TCase& c : cases) {
        // Replies are held by procedure name, so all four must be set before the four routines
        // below run on the same case.
        for (const QString& rpc : {kRpcDeltmp, kRpcFiletmp, kRpcUpdttmp, kRpcDeltype})
            Session.SetText(rpc, c.Reply);
        const TFilingResult results[] = {DeleteTmpEntry("5"), FileTmpEntry("5", {}),
                                         UpdateTmpItem(1, "5", "1", u'P', {}),
                                         DeleteTmpItem("5", "1", u'P')};
        for (const TFilingResult& r : results) {
            EXPECT_EQ(r.Accepted, c.Accepted) << c.Reply;
            EXPECT_EQ(r.Reason, c.Reason) << c.Reply;
        }
    }
    // The text set here must give way to the refusal's reason, and that reason must in turn be
    // emptied by the success that follows. A caller can therefore reuse one variable across calls
    // without reading an old reason.
    QString reason = "stale";
    Session.SetText(kRpcCreatmp, "0^the report type code must be P or R");
    EXPECT_EQ(CreateTmpEntry(1, "X", &reason), "");
    EXPECT_EQ(reason, "the report type code must be P or R");
    Session.SetText(kRpcCreatmp, "1^57");
    EXPECT_EQ(CreateTmpEntry(1, "P", &reason), "57");
    EXPECT_EQ(reason, "");
}

TEST_F(UtilTest, PickDefinitionReadsTheEntryAndWhetherItIsACopy)
{
    struct TCase
    {
        const char* Reply;
        bool Accepted;
        const char* Entry;
        bool Created;
        const char* Reason;
    };
    // The second piece is the entry and the third tells whether it was created: "1^88^1" gives
    // entry 88 with Created true, "1^57^0" gives 57 with it false. "1^" has a good status but no
    // entry, so it is not accepted, and no reason is given.
    const TCase cases[] = {{"1^57^0", true, "57", false, ""},
                           {"1^88^1", true, "88", true, ""},
                           {"1^", false, "", false, ""},
                           {"0^the entry belongs to another user", false, "", false,
                            "the entry belongs to another user"},
                           {"", false, "", false, ""}};
    for (const TCase& c : cases) {
        Session.SetText(kRpcPickdef, c.Reply);
        const TPickResult r = PickDefinition(1, "57");
        EXPECT_EQ(r.Accepted, c.Accepted) << c.Reply;
        EXPECT_EQ(r.Entry, c.Entry) << c.Reply;
        EXPECT_EQ(r.Created, c.Created) << c.Reply;
        EXPECT_EQ(r.Reason, c.Reason) << c.Reply;
    }
}

TEST_F(UtilTest, EmptyAgeRangeSendsNothing)
{
    // The fake would answer true, so the false below can only come from the routine itself. The
    // last line shows that the same answer does come through once the range is not empty.
    Session.SetBool(kRpcValagerg, true);
    EXPECT_FALSE(ValidateAgeRange(""));
    EXPECT_EQ(Session.Calls().size(), 0u);
    EXPECT_TRUE(ValidateAgeRange("15-29"));
}

TEST_F(UtilTest, ResultListHoldsOnlyTheLastReply)
{
    Session.SetLines(kRpcListrpts, {"1^A", "2^B", "3^C"});
    Session.SetLines(kRpcGritems, {"9^Z"});
    QStringList& first = ListReportTypes();
    EXPECT_EQ(first.size(), 3);
    QStringList& second = GetOfferedItems("P", "P");
    // Both references name one list, so after the second call the first also shows "9^Z". Code
    // that needs both replies must copy the first before asking again; for the same reason its
    // size is checked above, before the second call.
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(mqResultList(), QStringList{"9^Z"});
}

TEST_F(UtilTest, SortFieldIsZeroWhenNotANumber)
{
    // The whole text must be an integer: "9002086.88" gives 0 and is not cut to 9002086. The first
    // element spells out the pair type that the braces after it take.
    for (auto [reply, want] :
         {std::pair{"12", 12LL}, {"", 0LL}, {"abc", 0LL}, {"9002086.88", 0LL}}) {
        Session.SetText(kRpcGsortfld, reply);
        EXPECT_EQ(GetSortField("57"), want) << reply;
    }
}

TEST_F(UtilTest, NoSessionMeansNoReply)
{
    mqHost().Session = nullptr;
    // Filled beforehand to show that a listing without a session empties the shared list and does
    // not leave the previous reply in it.
    mqResultList() = {"stale"};
    EXPECT_TRUE(ListReportTypes().isEmpty());
    EXPECT_FALSE(ValidateNumRange("1-2"));
    EXPECT_EQ(CreateTmpEntry(1, "P"), "");
}

TEST(Records, RoutinesAndLookups)
{
    // The records come back as raw pointers that the caller owns, hence the smart pointers around
    // them.
    std::unique_ptr<TRRecord> a(NewReportRecord()), b(NewReportRecord()), c(NewReportRecord());
    EXPECT_EQ(a->Flags, rfIdle);
    EXPECT_EQ(a->JobHandle, 0);
    EXPECT_FALSE(a->HasCriteria);
    EXPECT_TRUE(a->CriteriaText.isEmpty());
    EXPECT_EQ(a->StateText.Lines(),
              QStringList{"A request for report generation has not been made..."});

    SetRecordState(b.get(), kStateInProgress, rfPending, 5);
    // Given the same job number as the record before it, to set up the duplicate lookup below. The
    // criteria text must come back unchanged, line ends included.
    SetRecord(c.get(), kStateNewCriteria, rfIdle, 5, true, "[x^E^Y]\r\n1\r\n");
    EXPECT_EQ(b->Flags, rfPending);
    EXPECT_TRUE(c->HasCriteria);
    EXPECT_EQ(c->CriteriaText, "[x^E^Y]\r\n1\r\n");

    // Null slots are allowed and still count as positions: job 5 is held at indexes 2 and 3, and
    // the lookup must pass the null at 1 and stop at 2.
    TRRecord* records[] = {a.get(), nullptr, b.get(), c.get()};
    EXPECT_EQ(IndexOfJob(5, records), 2); // the first from the top
    EXPECT_EQ(RecordOfJob(5, records), b.get());
    EXPECT_EQ(IndexOfJob(6, records), -1);
    EXPECT_EQ(RecordOfJob(6, records), nullptr);
}
