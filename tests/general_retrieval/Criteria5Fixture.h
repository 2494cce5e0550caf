/*
 * Puts a real criteria panel on top of a fake server that keeps report definitions in memory, and
 * drives it the way a user would. SetUp creates the server on the host's session, fills in the
 * items it offers and then builds the panel, so the panel finds its lists ready. Tests act on the
 * panel through the helpers and read the result from the server's entry that the panel names. The
 * server outlives a replaced panel, which lets a test reopen stored criteria against the same
 * entries.
 */
#pragma once

// A general retrieval panel over an in-memory definition server, with the panel's controls
// reached by their names.

#include "FakeDefinitionServer.h"
#include "HostFixture.h"
#include "mqDateBox.h"
#include "mqFMComponents.h"
#include "mqListBox.h"
#include "mqfrCriteria5.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <memory>

#include <ostream>

// Texts in failure messages as text.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

class Criteria5Fixture : public HostFixture
{
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        Server = std::make_unique<FakeDefinitionServer>(Session, User.FNumber);
        // The first argument selects the list (P print, R sort, S screen) and the second the
        // report type, P for patients or R for procedures. A third piece is the column width of a
        // print item, as in "1^Patient Name^30", or the kind of value of a screen item. The tests
        // rely on these numbers, so changing one here changes what they check.
        Server->SetOffered(u'P', "P",
                           {"1^Patient Name^30", "2^Chart Number^10", "4^Age^3", "7^Pregnant"});
        Server->SetOffered(u'P', "R", {"8^Procedure^25", "9^Visit Date^12"});
        Server->SetOffered(u'R', "P", {"201^Patient Name", "202^Community", "204^Age"});
        Server->SetOffered(u'R', "R", {"206^Procedure", "207^Visit Date"});
        Server->SetOffered(u'S', "P",
                           {"101^Date of Birth^D", "102^Patient Name^F",
                            "103^History of Abnormal Results^J", "104^Age^N", "105^Pregnant^Y",
                            "106^Case Manager^QLP|9002086.01,", "107^Community^RLP|9999999.05,",
                            "108^Sex^QLS|F:FEMALE;M:MALE|",
                            "114^Last Procedure Result^RLS|N:NORMAL;A:ABNORMAL;U:UNSATISFACTORY|",
                            "113^Chart Note Text^X", "115^Odd^Z"});
        Server->SetOffered(u'S', "R", {"111^Visit Date^D"});
        NewPanel();
    }

    void NewPanel(const QStringList& criteria = {})
    {
        // The new panel is built before the old one is destroyed. Pointers obtained from Get
        // before this call belong to the old panel and must not be used afterwards.
        Panel = std::make_unique<TfrCriteria5>();
        Panel->SetCriteria(criteria);
    }

    template <typename T> T* Get(const char* name) const
    {
        // Searches the current panel on each call, so the result is right after NewPanel too. A
        // wrong name or type is reported as a failure and gives null.
        auto* w = Panel->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QTabWidget* Pages() const { return Get<QTabWidget>("pgGR"); }
    void ShowTab(const char* name) const { Pages()->setCurrentWidget(Get<QWidget>(name)); }
    bool TabVisible(const char* name) const
    {
        return Pages()->isTabVisible(Pages()->indexOf(Get<QWidget>(name)));
    }
    TFMRadioGroup* Radio(const char* name) const { return Get<TFMRadioGroup>(name); }
    TmqListBox* List(const char* name) const { return Get<TmqListBox>(name); }
    // Makes line i current and clicks it, as the user does.
    void Click(const char* list, int i) const
    {
        List(list)->SetItemIndex(i);
        emit List(list)->OnClick();
    }
    int IndexOfID(const char* list, const QString& id) const
    {
        for (int i = 0; i < List(list)->Count(); ++i)
            if (List(list)->GetStrID(i) == id)
                return i;
        ADD_FAILURE() << "no item " << id.toStdString() << " in " << list;
        return -1;
    }
    void Check(const char* list, const QString& id, bool on = true) const
    {
        const int i = IndexOfID(list, id);
        // The item is made current before it is checked, so a width or value entered next applies
        // to it.
        List(list)->SetItemIndex(i);
        List(list)->SetChecked(i, on);
    }
    QStringList CheckedIDs(const char* list) const
    {
        QStringList ids;
        for (int i = 0; i < List(list)->Count(); ++i)
            if (List(list)->GetChecked(i))
                ids << List(list)->GetStrID(i);
        return ids;
    }
    // The entry the panel works on.
    const FakeDefinitionServer::TEntry* WorkingEntry() const
    {
        // Null when the server has no entry of that number, so callers that may run before one
        // exists have to test it.
        return Server->Entry(Panel->TmpFileIEN());
    }
    QStringList StoredPrint() const
    {
        QStringList lines;
        if (const auto* e = WorkingEntry())
            for (const auto& [item, width] : e->Print)
                lines << item + "^" + QString::number(width);
        return lines;
    }
    // A saved definition of user 1.
    int AddSaved(const QString& type = "P", const QString& count = "S")
    {
        // The owner is left at its default. A test that needs another user's definition changes
        // Owner afterwards.
        FakeDefinitionServer::TEntry e;
        e.SaveLogic = true;
        e.ReportName = "Pregnant patients by community";
        e.SeparatePage = true;
        e.CountType = count;
        e.ReportType = type;
        e.SortItem = "202";
        e.SortText = "Community";
        e.Print = {{"1", 30}, {"2", 10}};
        e.Screen = {{"105", {"1"}}};
        return Server->AddEntry(e);
    }
    // Chooses "Use a previously saved Report Definition" and picks the definition ien.
    void PickSaved(int ien)
    {
        Radio("rgReportDef")->SelectByCode("U");
        auto* box = Get<TFMComboBox>("cbExRepDef");
        const int i = box->SelectByIEN(QString::number(ien));
        // A failure here leaves only this helper, and the calling test carries on.
        ASSERT_GE(i, 0) << "saved definition " << ien << " not offered";
        box->setCurrentIndex(i);
        // A combo box does not emit activated when its index is set from code, so the signal is
        // sent by hand.
        emit box->activated(i);
    }

    // Declared before Panel and so destroyed after it, which keeps the server there while the
    // panel goes away.
    std::unique_ptr<FakeDefinitionServer> Server;
    std::unique_ptr<TfrCriteria5> Panel;
};
