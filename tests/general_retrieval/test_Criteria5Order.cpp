// The print order beside the print fields, the bounds of the width box, and the summary's
// scroll bar.

#include "Criteria5Fixture.h"
#include "mqWHealthMRUtil.h"

#include <QApplication>
#include <QListWidget>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QImage>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

namespace {

using Criteria5Order = Criteria5Fixture;

QStringList Shown(const QListWidget* list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// The print-order filings (.12) made so far, in call order.
QStringList OrderFilings(const FakeSession& session)
{
    QStringList filed;
    for (const auto& call : session.Calls())
        if (call.Name == kRpcFiletmp)
            for (const TMultList::TPair& p : call.Params.at(1).Pairs)
                if (p.Key == QLatin1String(".12"))
                    filed << p.Value;
    return filed;
}

// Chosen fields show by name, as the report prints them, until one is moved: the order is
// then filed, and a field chosen later goes to its end, also after it was removed.
TEST_F(Criteria5Order, MovesFileTheOrderAndLaterFieldsGoToItsEnd)
{
    ShowTab("tsPrint");
    auto* order = Get<QListWidget>("lbPrintOrder");
    auto* up = Get<QPushButton>("btnMoveUp");
    auto* down = Get<QPushButton>("btnMoveDown");
    for (const char* id : {"1", "4", "2"})
        Check("lbPrintItems", id);
    EXPECT_EQ(Shown(order), (QStringList{"Age", "Chart Number", "Patient Name"}));
    EXPECT_TRUE(OrderFilings(Session).isEmpty()); // no order of the user's yet

    order->setCurrentRow(2);
    EXPECT_TRUE(up->isEnabled());
    EXPECT_FALSE(down->isEnabled());
    up->click();
    up->click();
    EXPECT_EQ(Shown(order), (QStringList{"Patient Name", "Age", "Chart Number"}));
    EXPECT_EQ(order->currentRow(), 0);
    EXPECT_FALSE(up->isEnabled());
    EXPECT_EQ(OrderFilings(Session), (QStringList{"4,1,2", "1,4,2"}));
    EXPECT_EQ(WorkingEntry()->PrintOrder, (QStringList{"1", "4", "2"}));

    Check("lbPrintItems", "7"); // Pregnant, after the ordered ones
    EXPECT_EQ(Panel->PrintOrder(), (QStringList{"1", "4", "2", "7"}));
    EXPECT_EQ(WorkingEntry()->PrintOrder, Panel->PrintOrder());

    Check("lbPrintItems", "4", false);
    EXPECT_EQ(Shown(order), (QStringList{"Patient Name", "Chart Number", "Pregnant"}));
    Check("lbPrintItems", "4");
    EXPECT_EQ(Panel->PrintOrder(), (QStringList{"1", "2", "7", "4"}));
    EXPECT_EQ(WorkingEntry()->PrintOrder, Panel->PrintOrder());

    // The summary lists the fields in the same order.
    ShowTab("tsSummary");
    const QString summary = Get<QPlainTextEdit>("memSummary")->toPlainText();
    const qsizetype name = summary.indexOf("Patient Name- column width");
    const qsizetype chart = summary.indexOf("Chart Number- column width");
    const qsizetype preg = summary.indexOf("Pregnant- column width");
    const qsizetype age = summary.indexOf("Age- column width");
    EXPECT_TRUE(name >= 0 && name < chart && chart < preg && preg < age) << summary.toStdString();
}

// A stored order loads as filed, the fields it does not name after it by name; a definition
// without one loads by name and a field chosen then files no order.
TEST_F(Criteria5Order, StoredOrderOrNoneLoads)
{
    const int ordered = AddSaved("P", "D");
    Server->Entries()[ordered].Print = {{"1", 30}, {"2", 10}, {"4", 3}, {"7", 4}};
    Server->Entries()[ordered].PrintOrder = {"2", "4"};
    PickSaved(ordered);
    ShowTab("tsPrint");
    EXPECT_EQ(Shown(Get<QListWidget>("lbPrintOrder")),
              (QStringList{"Chart Number", "Age", "Patient Name", "Pregnant"}));

    NewPanel();
    const int old = AddSaved("P", "D");
    Server->Entries()[old].Print = {{"2", 10}, {"1", 30}};
    PickSaved(old);
    ShowTab("tsPrint");
    EXPECT_EQ(Panel->PrintOrder(), (QStringList{"2", "1"}));
    EXPECT_EQ(Shown(Get<QListWidget>("lbPrintOrder")), (QStringList{"Chart Number", "Patient Name"}));
    Session.ClearCalls();
    Check("lbPrintItems", "4");
    EXPECT_EQ(Panel->PrintOrder(), (QStringList{"4", "2", "1"}));
    EXPECT_TRUE(OrderFilings(Session).isEmpty());
    EXPECT_TRUE(Server->Entries()[old].PrintOrder.isEmpty());
}

// A refused order is said, and the list shows the order the entry holds.
TEST_F(Criteria5Order, RefusedOrderPutsTheListBack)
{
    ShowTab("tsPrint");
    Check("lbPrintItems", "1");
    Check("lbPrintItems", "2");
    auto* order = Get<QListWidget>("lbPrintOrder");
    order->setCurrentRow(1);
    Server->RefuseNext(kRpcFiletmp, "the print order must list print items of this report type");
    Get<QPushButton>("btnMoveUp")->click();
    EXPECT_EQ(Shown(order), (QStringList{"Chart Number", "Patient Name"}));
    ASSERT_EQ(Messages.Texts().size(), 1);
    EXPECT_TRUE(Messages.Texts().at(0).contains("the print order must list"));
}

// A width out of 2 to 80 is kept as typed and said beside the box at Save, filing nothing;
// one within is filed. The arrows step within the bounds.
TEST_F(Criteria5Order, WidthOutOfBoundsIsSaidNotChanged)
{
    ShowTab("tsPrint");
    Check("lbPrintItems", "2"); // default 10
    auto* spin = Get<QSpinBox>("spnWidth");
    auto* save = Get<QPushButton>("btnSaveValue");
    EXPECT_EQ(Get<QLabel>("lblWidthBounds")->text(), "(2 to 80)");
    auto* line = Get<QLabel>("lblWidthMessage");
    EXPECT_EQ(line->text(), QString());
    const int chart = IndexOfID("lbPrintItems", "2");

    struct TCase
    {
        const char* Typed;
        int Value;
        bool Filed;
    };
    const TCase cases[] = {{"999", 999, false}, {"1", 1, false}, {"0", 0, false},
                           {"81", 81, false},   {"2", 2, true},  {"80", 80, true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Typed);
        Session.ClearCalls();
        spin->setFocus();
        spin->findChild<QLineEdit*>()->selectAll();
        QTest::keyClicks(spin->findChild<QLineEdit*>(), c.Typed);
        EXPECT_EQ(spin->value(), c.Value);
        save->click();
        EXPECT_EQ(spin->value(), c.Value);
        EXPECT_EQ(Session.CountOf(kRpcUpdttmp), c.Filed ? 1 : 0);
        EXPECT_EQ(save->isEnabled(), !c.Filed);
        EXPECT_EQ(line->text(), c.Filed ? "" : "Not saved: a column width is 2 to 80.");
        if (c.Filed)
            EXPECT_EQ(Panel->PrintWidths().at(chart), QString::number(c.Value));
    }
    EXPECT_EQ(StoredPrint(), (QStringList{"2^80"}));

    spin->setValue(999);
    spin->stepBy(1);
    EXPECT_EQ(spin->value(), 80);
    spin->setValue(1);
    spin->stepBy(-1);
    EXPECT_EQ(spin->value(), 2);

    // At OK, a width out of bounds that the user wants saved keeps the dialog open.
    spin->setValue(120);
    Messages.QueueAnswer(true);
    QString message;
    EXPECT_FALSE(Panel->ValidateCriteria(message));
    EXPECT_TRUE(message.contains("The column width of \"Chart Number\" was not saved: a column "
                                 "width is 2 to 80."))
        << message.toStdString();
    EXPECT_EQ(StoredPrint(), (QStringList{"2^80"}));
}

// The summary opens at its first line with the scroll bar's thumb at the top, where the text
// is, and drawn as the thumb; also when it was scrolled to its end before.
TEST_F(Criteria5Order, SummaryScrollBarFollowsItsText)
{
    Panel->resize(600, 300);
    Panel->show();
    ShowTab("tsPrint");
    for (const char* id : {"1", "2", "4", "7"})
        Check("lbPrintItems", id);
    auto* memo = Get<QPlainTextEdit>("memSummary");
    memo->setMaximumHeight(80); // shorter than its text
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ShowTab("tsSummary");
        QApplication::processEvents();
        QScrollBar* bar = memo->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0) << "the summary is not longer than its memo";
        EXPECT_EQ(bar->value(), bar->minimum());
        // The thumb, where the text is, is drawn darker than the groove beyond it.
        QStyleOptionSlider opt;
        opt.initFrom(bar);
        opt.orientation = bar->orientation();
        opt.minimum = bar->minimum();
        opt.maximum = bar->maximum();
        opt.sliderPosition = bar->sliderPosition();
        opt.sliderValue = bar->value();
        opt.pageStep = bar->pageStep();
        opt.singleStep = bar->singleStep();
        const QRect thumb =
            bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, bar);
        const QRect groove =
            bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarAddPage, bar);
        ASSERT_FALSE(thumb.isEmpty());
        ASSERT_FALSE(groove.isEmpty());
        EXPECT_LT(thumb.center().y(), groove.center().y()); // the thumb is at the top
        const QImage image = bar->grab().toImage();
        EXPECT_LT(image.pixelColor(thumb.center()).lightness(),
                  image.pixelColor(groove.center()).lightness());
        bar->setValue(bar->maximum());
        ShowTab("tsPrint");
    }
}

} // namespace
