#pragma once

// Steps the panel tests share: acting on a modal window once it shows, and the click panels
// that run the selection dialog.

#include "FakeMessages.h"
#include "FakeSession.h"
#include "mqClickPanel.h"
#include "mqComboBox.h"
#include "mqHost.h"
#include "mqListBox.h"
#include "mqWHealthMRUtil.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

// Acts on the modal window once it is shown.
inline void WhenShown(const std::function<void(QWidget*)>& act)
{
    QTimer::singleShot(0, [act]() {
        QWidget* w = QApplication::activeModalWidget();
        ASSERT_NE(w, nullptr);
        act(w);
    });
}

struct TClickPanelCase
{
    const char* Panel;
    const char* List;
    QString File;
    QString Caption;
};

// Clicks each panel twice, adding the second of the entries "12^NORTH" and "34^SOUTH" in the
// selection dialog, then cancelling, then confirming it: the dialog shows its caption and
// pages the panel's file, and only the confirmed choice replaces the list's lines. A third
// click empties the choice and confirms it: the list shows its ALL line again, as it started
// (the panel starts from no stored criteria).
inline void ExpectClickPanelsSelect(QWidget* panel, FakeSession& session,
                                    std::initializer_list<TClickPanelCase> cases)
{
    session.SetLines(kRpcSrclist, {"12^NORTH", "34^SOUTH"});
    for (const TClickPanelCase& c : cases) {
        SCOPED_TRACE(c.Panel);
        auto* list = panel->findChild<TmqListBox*>(QString::fromLatin1(c.List));
        auto* click = panel->findChild<TmqClickPanel*>(QString::fromLatin1(c.Panel));
        ASSERT_NE(list, nullptr);
        ASSERT_NE(click, nullptr);
        const QStringList before = list->Items().Lines();
        for (bool confirm : {false, true}) {
            session.ClearCalls();
            QString caption;
            WhenShown([&](QWidget* w) {
                caption = w->windowTitle();
                w->findChild<TmqComboBox*>(QStringLiteral("mqComboBox2"))->SetItemIndex(1);
                w->findChild<QPushButton*>(QStringLiteral("btnAddSel"))->click();
                w->findChild<QPushButton*>(confirm ? QStringLiteral("btnOK")
                                                   : QStringLiteral("btnCancel"))
                    ->click();
            });
            QTest::mouseClick(click, Qt::LeftButton);
            EXPECT_EQ(caption, c.Caption);
            ASSERT_GE(session.CountOf(kRpcSrclist), 1);
            EXPECT_EQ(session.CallsOf(kRpcSrclist)[0].Params[0], TParam::Txt(c.File));
            EXPECT_EQ(list->Items().Lines(), confirm ? QStringList{"34^SOUTH"} : before);
        }
        WhenShown([&](QWidget* w) {
            auto* messages = dynamic_cast<FakeMessages*>(mqHost().Messages);
            ASSERT_NE(messages, nullptr);
            messages->QueueAnswer(true); // "remove all selected items"
            w->findChild<QPushButton*>(QStringLiteral("btnRemoveAllSel"))->click();
            w->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
        });
        QTest::mouseClick(click, Qt::LeftButton);
        ASSERT_TRUE(before.value(0).startsWith(QStringLiteral("ALL^")));
        EXPECT_EQ(list->Items().Lines(), before);
    }
}
