// The server's limits and range rules told at the boxes of the builder: the longest texts the
// server takes, the range formats as placeholders, and the range check's reasons.

#include "Criteria5Fixture.h"
#include "mqTextLimit.h"
#include "mqWHealthMRUtil.h"

#include <QTest>

namespace {

// The lines of the server's table that the builder's boxes read (other lines are ignored).
const QStringList kTable = {
    "ZEMOWHRP VALNUMRG^1^txt^45^^^numeric range",
    "ZEMOWHRP VALTXTRG^1^txt^200^^^text range",
    "ZEMOWHRP CHKRANGE^1^chr^1^^^kind of range",
    "ZEMOWHRP CHKRANGE^2^txt^1207^^^range",
    "ZEMOWHRP GETRPT^2^list^1207^10000^60^criteria",
    "ZEMOWHR3 FILETMP^2^list^200^6^10^field values",
    "ZEMOWHR3 UPDTTMP^5^list^200^10000^10^values",
};

class Criteria5LimitsTest : public Criteria5Fixture
{
protected:
    void SetUp() override
    {
        Session.SetParamLimits(kTable);
        Criteria5Fixture::SetUp();
    }
    QLineEdit* Edit(const char* name) const { return Get<QLineEdit>(name); }
};

TEST_F(Criteria5LimitsTest, BoxesTakeTheirLimitsAndFormatsFromTheServer)
{
    ShowTab("tsScreen");
    Check("lbScreenItems", "104");
    EXPECT_EQ(TmqTextLimit::Of(Edit("edNumeric")), 45);
    EXPECT_EQ(Edit("edNumeric")->placeholderText(), "50-64");
    Check("lbScreenItems", "102");
    EXPECT_EQ(TmqTextLimit::Of(Edit("edText")), 200);
    EXPECT_EQ(Edit("edText")->placeholderText(), "A:C");
    EXPECT_EQ(TmqTextLimit::Of(Edit("edReportName")), 200);
    EXPECT_EQ(TmqTextLimit::Of(Edit("edCustomTitle")), 200);

    // An older server offers no table: the boxes take any text, as before.
    Session.ClearParamLimits();
    NewPanel();
    for (const char* name : {"edNumeric", "edText", "edReportName", "edCustomTitle"})
        EXPECT_EQ(TmqTextLimit::Of(Edit(name)), std::nullopt) << name;
}

// A change that would pass the limit is refused whole at the box: nothing is cut short, and
// the box's own rule (digits and "-" in the numeric box) still holds.
TEST_F(Criteria5LimitsTest, AnOverLongEditIsRefusedWholeAtTheBox)
{
    ShowTab("tsScreen");
    Check("lbScreenItems", "102");
    QLineEdit* text = Edit("edText");
    text->insert(QString(221, u'B'));
    EXPECT_EQ(text->text(), QString());
    text->insert(QString(200, u'B'));
    EXPECT_EQ(text->text().size(), 200);
    QTest::keyClick(text, Qt::Key_C);
    EXPECT_EQ(text->text(), QString(200, u'B'));
    // Bytes are counted as the server counts them: an "é" takes two.
    text->clear();
    text->insert(QString(100, QChar(0xe9)));
    EXPECT_EQ(text->text().size(), 100);
    QTest::keyClick(text, Qt::Key_A);
    EXPECT_EQ(text->text().size(), 100);

    Check("lbScreenItems", "104");
    QLineEdit* numeric = Edit("edNumeric");
    numeric->clear();
    numeric->insert("12x");
    EXPECT_EQ(numeric->text(), QString());
    numeric->insert("10-20");
    EXPECT_EQ(numeric->text(), "10-20");
    EXPECT_EQ(Session.CountOf(kRpcUpdttmp), 0);
}

// A text over the limit that reached the box anyway (the program set it) is named at Save and
// goes to no check or filing.
TEST_F(Criteria5LimitsTest, SaveRefusesAStoredTextOverTheLimit)
{
    ShowTab("tsScreen");
    Check("lbScreenItems", "102");
    Session.ClearCalls();
    Edit("edText")->setText(QStringLiteral("A:") + QString(219, u'B'));
    Get<QPushButton>("btnSaveText")->click();
    EXPECT_EQ(Messages.TextsOf(FakeMessages::TKind::Error),
              QStringList{"Patient Name holds at most 200 characters."});
    EXPECT_EQ(Session.CountOf(kRpcChkrange) + Session.CountOf(kRpcUpdttmp), 0);
}

TEST_F(Criteria5LimitsTest, TheRangeCheckTellsTheReasonAndTheRule)
{
    ShowTab("tsScreen");
    const QString rule = "A text range is one text (A) or two joined by \":\" (A:C).";
    const struct
    {
        const char* Item;
        const char* Save;
        const char* Box;
        QString Typed;
        QString Reply;
        QString Shown; // empty: filed
    } cases[] = {
        {"102", "btnSaveText", "edText", "C:A",
         "0^reversed^The range is reversed: \"C\" comes after \"A\".^" + rule,
         "The range is reversed: \"C\" comes after \"A\".\n" + rule},
        {"102", "btnSaveText", "edText", "A:B:C",
         "0^format^A text range holds one \":\" at most.^" + rule,
         "The text range is not formatted correctly (i.e. text:text)\nA text range holds one "
         "\":\" at most. " +
             rule},
        // A failed call says nothing more than the check's own text.
        {"104", "btnSaveNumeric", "edNumeric", "5-", "",
         "The numeric range is not formatted correctly (i.e. nnn-nnn)"},
        {"104", "btnSaveNumeric", "edNumeric", "50", "1", ""},
    };
    for (const auto& c : cases) {
        Messages.Clear();
        Session.ClearCalls();
        Check("lbScreenItems", c.Item);
        Session.SetText(kRpcChkrange, c.Reply);
        Edit(c.Box)->setText(c.Typed);
        Get<QPushButton>(c.Save)->click();
        const QChar kind = QString::fromLatin1(c.Item) == "104" ? u'N' : u'F';
        EXPECT_EQ(Session.CallsOf(kRpcChkrange).back().Params,
                  (TParamList{TParam::Chr(kind), TParam::Txt(c.Typed)}))
            << c.Typed.toStdString();
        EXPECT_EQ(Session.CountOf(kRpcValnumrg) + Session.CountOf(kRpcValtxtrg), 0);
        EXPECT_EQ(Messages.TextsOf(FakeMessages::TKind::Error),
                  c.Shown.isEmpty() ? QStringList() : QStringList{c.Shown})
            << c.Typed.toStdString();
        EXPECT_EQ(Session.CountOf(kRpcUpdttmp), c.Shown.isEmpty() ? 1 : 0);
        EXPECT_EQ(Edit(c.Box)->text(), c.Typed);
    }
}

} // namespace
