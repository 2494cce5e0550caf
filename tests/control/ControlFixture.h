#pragma once

// A control created on the fake session with three report types: one that needs no
// criteria, one that needs criteria and drops them when its report arrives, one that keeps them.

#include "HostFixture.h"
#include "mqListBox.h"
#include "mqReportView.h"
#include "mqWHealthMR1.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include <memory>

inline const QStringList kReportTypes = {
    "1^Pap Smear Due^x^y^0^noCriteria",
    "2^Procedures^x^y^1^frCriteria1",
    "3^Snapshot^x^y^0^frCriteria2",
};

class ControlFixture : public HostFixture
{
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        Session.SetLines(kRpcListrpts, Lines());
    }
    void TearDown() override
    {
        Control.reset();
        HostFixture::TearDown();
    }

    virtual QStringList Lines() const { return kReportTypes; }

    TmqWomensHealthMRX& Make()
    {
        Control = std::make_unique<TmqWomensHealthMRX>();
        Control->resize(640, 480);
        Control->show();
        return *Control;
    }

    template <typename T> T* Child(const char* name) const
    {
        T* child = Control->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    TmqListBox* List() const { return Child<TmqListBox>("lbReportTypes"); }
    TmqReportView* Pane() const { return Child<TmqReportView>("rptText"); }
    QPushButton* Criteria() const { return Child<QPushButton>("btnDCriteria"); }
    QPushButton* Retrieve() const { return Child<QPushButton>("btnRetrieve"); }
    QAction* Action(const char* name) const { return Child<QAction>(name); }

    // Selects line i as the user does.
    void Select(int i)
    {
        List()->SetItemIndex(i);
        Control->lbReportTypesClick();
    }

    // The font line i is painted with.
    QFont PaintedFont(int i)
    {
        QFont painted;
        TmqListBox* list = List();
        const auto c = QObject::connect(list, &TmqListBox::OnBeforeDraw,
                                        [&](int index, const QRect&, QStyle::State, QFont& font) {
                                            if (index == i)
                                                painted = font;
                                        });
        list->grab();
        QObject::disconnect(c);
        return painted;
    }

    std::unique_ptr<TmqWomensHealthMRX> Control;
};
