// Finding in the report buffer, and the pane's find and pages.

#include "mqFindBar.h"
#include "mqReportFind.h"
#include "mqReportView.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Keeps the list order, so element i becomes report line i, which the expected line numbers below
// rely on. An empty element still makes a line.
TReportText FromLines(const QList<QByteArray>& lines)
{
    TReportText report;
    for (const QByteArray& line : lines)
        report.AppendLine(line);
    return report;
}

// The (line, offset in line) of every match.
std::vector<std::pair<int, qsizetype>> Found(const TReportText& report, const QString& text,
                                             bool matchCase)
{
    std::vector<std::pair<int, qsizetype>> out;
    // The limit of 1000 is far above what these small reports can match, so no result is cut
    // short. FindAll gives offsets from the start of the whole buffer, and taking away LineStart
    // turns each into an offset within its line.
    for (qsizetype at : TReportFind(text, matchCase).FindAll(report, 1000)) {
        const int line = report.LineAt(at);
        out.emplace_back(line, at - report.LineStart(line));
    }
    return out;
}

using TMatches = std::vector<std::pair<int, qsizetype>>;

} // namespace

TEST(ReportFindTest, MatchesByCaseAndNeverAcrossLines)
{
    // The literals are split after the escapes because b and e are hex digits and would otherwise
    // be read as part of \x9c or \xbc.
    const TReportText report =
        FromLines({"Pap Smear", "", "pap smear due", "SMEARpap",
                   "\xc3\x9c"
                   "ber \xc3\xbc"
                   "ber",                                                 // Über über
                   "\xd0\x9c\xd0\xb8\xd1\x80 \xd0\xbc\xd0\xb8\xd1\x80"}); // Мир мир
    struct TCase
    {
        const char* Name;
        QString Text;
        bool MatchCase;
        TMatches Expected;
    };
    const TCase cases[] = {
        {"any case", "smear", false, {{0, 4}, {2, 4}, {3, 0}}},
        {"case matters", "smear", true, {{2, 4}}},
        {"inside a line", "rpap", false, {{3, 4}}},
        {"never across lines",
         "due"
         "SMEAR",
         false,
         {}},
        {"Latin-1 letters in any case",
         QString::fromUtf8("\xc3\xbc"
                           "ber"),
         false,
         {{4, 0}, {4, 6}}},
        {"Latin-1 letters, case matters",
         QString::fromUtf8("\xc3\x9c"
                           "ber"),
         true,
         {{4, 0}}},
        {"letters beyond Latin-1",
         QString::fromUtf8("\xd0\xbc\xd0\xb8\xd1\x80"),
         false,
         {{5, 0}, {5, 7}}},
        {"absent", "colposcopy", false, {}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Found(report, c.Text, c.MatchCase), c.Expected) << c.Name;
}

TEST(ReportFindTest, MatchAcrossThePiecesItIsFoldedIn)
{
    // A match straddling each place where the buffer is cut for folding is found once.
    TReportText report;
    // Each line has 1000 + 6 + 1000 = 2006 bytes, so the report holds about 4 MB with one needle
    // in every line. A count of exactly 2000 means that no needle is lost at a cut and none is
    // reported from both sides of it.
    const QByteArray filler(1000, 'x');
    for (int i = 0; i < 2000; ++i)
        report.AppendLine(filler + "Needle" + filler);
    EXPECT_EQ(TReportFind("needle", false).FindAll(report, 1u << 20).size(), 2000u);
    EXPECT_EQ(TReportFind("needle", true).FindAll(report, 1u << 20).size(), 0u);
    EXPECT_EQ(TReportFind("x", false).FindAll(report, 10).size(), 10u); // the limit holds
}

// View is declared before Bar, so Bar is destroyed first and does not outlive the view it was
// given. A view that is not exposed in time is a fatal failure in SetUp, and the test body is then
// skipped.
class PaneFindTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        View.resize(400, 200);
        View.SetPageBreak("**PAGE BREAK**");
        Bar.SetView(&View);
        View.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&View));
    }
    TmqReportView View;
    TmqFindBar Bar;
};

TEST_F(PaneFindTest, FindsNextAndPreviousRoundTheEndsAndSaysWhere)
{
    QList<QByteArray> lines;
    for (int i = 0; i < 1000; ++i)
        lines << (i % 250 == 7 ? QByteArray("here is the Target ") + QByteArray::number(i)
                               : QByteArray("filler ") + QByteArray::number(i));
    View.SetReport(FromLines(lines));
    Bar.Open();
    Bar.SetFindText("target"); // typing searches at once
    EXPECT_EQ(View.MatchCount(), 4);
    EXPECT_EQ(View.CurrentMatchLine(), 7);
    EXPECT_EQ(Bar.MatchText(), "1 of 4");
    EXPECT_EQ(View.SelectedText(), "Target"); // the current match is selected
    Bar.FindNext();
    EXPECT_EQ(View.CurrentMatchLine(), 257);
    EXPECT_GE(257, View.TopLine()); // scrolled into view
    EXPECT_LT(257, View.TopLine() + View.VisibleLineCount());
    Bar.FindPrevious();
    Bar.FindPrevious(); // round from the first to the last
    EXPECT_EQ(View.CurrentMatchLine(), 757);
    EXPECT_EQ(Bar.MatchText(), "4 of 4");
    QTest::keyClick(Bar.findChild<QLineEdit*>("edFind"), Qt::Key_Return); // Enter: next
    EXPECT_EQ(View.CurrentMatchLine(), 7);
    QTest::keyClick(Bar.findChild<QLineEdit*>("edFind"), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(View.CurrentMatchLine(), 757);

    View.ScrollToLine(600); // a new search starts from the top line
    Bar.SetFindText("targe");
    EXPECT_EQ(View.CurrentMatchLine(), 757);
    Bar.SetFindText("nowhere");
    EXPECT_EQ(Bar.MatchText(), "No matches");
    EXPECT_FALSE(View.HasSelection()); // the old match is not left marked
    QTest::keyClick(Bar.findChild<QLineEdit*>("edFind"), Qt::Key_Escape);
    EXPECT_FALSE(Bar.isVisible());
    EXPECT_EQ(View.MatchCount(), 0);
}

// Esc closes the bar whichever of its controls has the focus, and the find with it.
TEST_F(PaneFindTest, EscClosesTheBarFromEachOfItsControls)
{
    View.SetReport(FromLines({"a Target", "b"}));
    for (const char* name :
         {"edFind", "ckbMatchCase", "btnFindNext", "btnFindPrevious", "btnCloseFind"}) {
        Bar.Open();
        Bar.SetFindText("target");
        ASSERT_EQ(View.MatchCount(), 1) << name;
        auto* control = Bar.findChild<QWidget*>(name);
        ASSERT_NE(control, nullptr) << name;
        QTest::keyClick(control, Qt::Key_Escape);
        EXPECT_FALSE(Bar.isVisible()) << name;
        EXPECT_EQ(View.MatchCount(), 0) << name;
    }
}

TEST_F(PaneFindTest, PagesAreSectionsBetweenMarkers)
{
    View.SetReport(FromLines(
        {"p1 a", "p1 b", "**PAGE BREAK**", "p2", "**PAGE BREAK**", "p3", "**PAGE BREAK**"}));
    EXPECT_EQ(View.PageCount(), 3); // a marker on the last line starts no page
    const int expected[] = {1, 1, 2, 2, 3, 3, 3};
    for (int line = 0; line < 7; ++line)
        EXPECT_EQ(View.PageOfLine(line), expected[line]) << line;
    View.GoToPage(3);
    EXPECT_EQ(View.TopLine(), 0);                 // everything fits: nothing to scroll
    EXPECT_EQ(View.Lines()[2], "**PAGE BREAK**"); // the text stays as it came
    EXPECT_EQ(View.PositionText(), "Page 1 of 3");

    QList<QByteArray> lines;
    for (int page = 1; page <= 50; ++page) {
        for (int i = 0; i < 30; ++i)
            lines << "page " + QByteArray::number(page) + " row " + QByteArray::number(i);
        lines << "**PAGE BREAK**";
    }
    View.SetReport(FromLines(lines));
    EXPECT_EQ(View.PageCount(), 50);
    View.GoToPage(20);
    EXPECT_EQ(View.TopLine(), 19 * 31 - 1); // the rule that starts page 20 at the top
    EXPECT_EQ(View.PositionText(), "Page 20 of 50");
    View.ScrollToLine(19 * 31 + 5);
    EXPECT_EQ(View.PositionText(), "Page 20 of 50");

    View.SetPageBreak({}); // without markers: the line
    EXPECT_EQ(View.PositionText(), QStringLiteral("Line %1 of 1,550").arg(19 * 31 + 6));
}
