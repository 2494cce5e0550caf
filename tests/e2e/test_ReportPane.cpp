// Reading a big report in the application's window: find with next and previous, go to page,
// the page in the status bar, all by the keys a user presses.

#include "E2eFixture.h"
#include "mqFindBar.h"

#include <QElapsedTimer>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

namespace {

constexpr int kCaseManagerWorkload = 7;
constexpr int kLines = 1000000;
constexpr int kPageLines = 60;

// A report of kLines lines in pages of kPageLines, "Needle" on three of them, as comma text.
QByteArray BigReport(int* pages)
{
    QByteArray text;
    text.reserve(qsizetype(kLines) * 40);
    *pages = 1;
    for (int i = 0; i < kLines; ++i) {
        if (i > 0)
            text += ',';
        if (i % (kPageLines + 1) == kPageLines) {
            text += "\"**PAGE BREAK**\"";
            ++*pages;
        } else if (i == 10 || i == kLines / 2 || i == kLines - 1) {
            text += "\"line " + QByteArray::number(i) + " holds the Needle\"";
        } else {
            text += "\"line " + QByteArray::number(i) + " of the report\"";
        }
    }
    return text;
}

class E2ePaneTest : public E2eSuite<50>
{
};

} // namespace

TEST_F(E2ePaneTest, FindGoToPageAndThePageIndicatorOnAMillionLines)
{
    TViewer viewer(Broker);
    viewer.Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(viewer.Window));
    const int line = viewer.LineOf(kCaseManagerWorkload);
    ASSERT_GE(line, 0);
    viewer.Select(line);
    QTest::mouseClick(viewer.Button("btnRetrieve"), Qt::LeftButton);
    const int handle = viewer.Control->Record(line)->JobHandle;
    ASSERT_GT(handle, 0);
    // The job's completion, a million lines long; the server's own answer for the job comes
    // later and finds no record waiting for it.
    int pages = 0;
    viewer.Control->OnRPCComplete(handle, ReadCommaText(BigReport(&pages)));
    TmqReportView* pane = viewer.Pane();
    ASSERT_EQ(pane->LineCount(), kLines);
    auto* status = viewer.Child<QLabel>("lblPage");
    EXPECT_EQ(status->text(), QStringLiteral("Page 1 of %1").arg(QLocale().toString(pages)));

    pane->setFocus();
    QTest::keyClick(pane, Qt::Key_F, Qt::ControlModifier);
    auto* bar = viewer.Child<TmqFindBar>("fbFind");
    ASSERT_TRUE(bar->isVisible());
    auto* edit = bar->findChild<QLineEdit*>("edFind");
    ASSERT_TRUE(edit->hasFocus());
    QElapsedTimer typing;
    typing.start();
    QTest::keyClicks(edit, "needle"); // six searches of the whole report as it is typed
    std::printf("typing six letters, searching as they came: %lld ms\n",
                static_cast<long long>(typing.elapsed()));
    EXPECT_EQ(bar->MatchText(), "1 of 3");
    EXPECT_EQ(pane->CurrentMatchLine(), 10);
    QTest::keyClick(edit, Qt::Key_F3);
    EXPECT_EQ(pane->CurrentMatchLine(), kLines / 2);
    EXPECT_LE(pane->TopLine(), kLines / 2);
    EXPECT_GT(pane->TopLine() + pane->VisibleLineCount(), kLines / 2);
    EXPECT_EQ(bar->MatchText(), "2 of 3");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(pane->CurrentMatchLine(), kLines - 1);
    QTest::keyClick(edit, Qt::Key_F3, Qt::ShiftModifier);
    QTest::keyClick(edit, Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(bar->MatchText(), "1 of 3");
    EXPECT_EQ(pane->SelectedText(), "Needle");
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());

    // Ctrl+G asks for the page and goes there.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->setIntValue(12000);
        dialog->accept();
    });
    QTest::keyClick(pane, Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(pane->PageOfLine(pane->TopLine()), 12000);
    EXPECT_EQ(status->text(), QStringLiteral("Page 12,000 of %1").arg(QLocale().toString(pages)));
    QTest::keyClick(pane, Qt::Key_End, Qt::ControlModifier); // the last screen: its top line
    EXPECT_EQ(pane->TopLine(), kLines - pane->VisibleLineCount());
    EXPECT_EQ(status->text(), QStringLiteral("Page %1 of %2")
                                  .arg(QLocale().toString(pane->PageOfLine(pane->TopLine())),
                                       QLocale().toString(pages)));
    EXPECT_GE(pane->PageOfLine(pane->TopLine()), pages - 1);
    QTest::keyClick(pane, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(status->text(), QStringLiteral("Page 1 of %1").arg(QLocale().toString(pages)));
    EXPECT_TRUE(ErrorBoxes().isEmpty());
    // The server's own completion for the job is let in and changes nothing.
    QTest::qWait(500);
    EXPECT_EQ(pane->LineCount(), kLines);
}
