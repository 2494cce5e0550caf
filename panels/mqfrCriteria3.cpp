/*
 * Lets the user pick one saved snapshot and captures its entry number. The constructor ties the
 * visible combo box to a lister over the snapshot file, and the lister to its broker shim.
 * SetCriteria loads the entries, selects the last, then lets the stored lines override that
 * choice.
 */
#include "mqfrCriteria3.h"

#include "mqReportConstants.h"

#include "mqComboBox.h"
#include "mqCriteriaText.h"
#include "mqFMComponents.h"
#include "mqPanelRestore.h"
#include "mqWHealthMRUtil.h"
#include "ui_mqfrCriteria3.h"

namespace {


} // namespace

TfrCriteria3::TfrCriteria3(QWidget* parent) : QFrame(parent), FUi(new Ui::TfrCriteria3)
{
    FUi->setupUi(this);

    // The shim and the lister are children of the panel, which deletes them.
    FRPCBShim = new TmqRPCBShim(this);
    FRPCBShim->setObjectName(QStringLiteral("mqRPCBShim1"));
    FLister = new TFMLister(this);
    FLister->setObjectName(QStringLiteral("FMLister1"));
    FLister->SetFileNumber(kSnapshotFile);
    FLister->SetFieldNumbers({QStringLiteral(".01"), QStringLiteral(".02")});
    FLister->SetDisplayFields({QStringLiteral(".01"), QStringLiteral(".02")});
    FLister->SetNumber(QStringLiteral("*"));
    FLister->SetRPCBroker(FRPCBShim);

    FUi->cbFMSnapShots->SetFMFile(kSnapshotFile);
    FUi->cbFMSnapShots->SetFMField(QStringLiteral(".01"));
    FUi->cbFMSnapShots->SetFMLister(FLister);

    // Never shown and never captured; it pages the snapshots only when asked to.
    FUi->cbSnapShots->SetStyle(TmqComboBox::csDropDown);
    FUi->cbSnapShots->SetLongList(true);
    FUi->cbSnapShots->SetPieces(QStringLiteral("2,3"));
    FUi->cbSnapShots->SetDropDownCount(12);
    FUi->cbSnapShots->SetItemTipEnable(true);
    FUi->cbSnapShots->SetSynonymChars(QStringLiteral("<>"));
    FUi->cbSnapShots->hide();
    connect(FUi->cbSnapShots, &TmqComboBox::OnNeedData, this, &TfrCriteria3::cbSnapShotsNeedData);
}

TfrCriteria3::~TfrCriteria3() = default;

void TfrCriteria3::CancelCriteria() {}

QString TfrCriteria3::GetCriteria()
{
    // The list is shared and may still hold an earlier capture, hence the clear.
    QStringList& capture = mqCaptureList();
    capture.clear();
    // PFLAG is written as 1 whatever the user chose.
    capture << QStringLiteral("[cbFMSnapShots^B^BWDT]") << FUi->cbFMSnapShots->CurrentIEN()
            << QStringLiteral("[Empty^Z^PFLAG]") << QStringLiteral("1") << QString();
    return LinesToCaptureText(capture);
}

void TfrCriteria3::SetCriteria(const QStringList& lines)
{
    // The newest snapshot unless the stored criteria name another one.
    FUi->cbFMSnapShots->GetList();
    // This needs the entries GetList loads: with 5 of them it selects index 4, with none it passes
    // -1, Qt's value for no selection.
    FUi->cbFMSnapShots->setCurrentIndex(FUi->cbFMSnapShots->count() - 1);

    TPanelRestore restore(this, QStringLiteral("DTCMELRZKB"));
    // Actions are set before Run, which uses them; B is the letter GetCriteria writes for the
    // snapshot box.
    restore.SetAction(u'M', &TPanelRestore::RestoreLongListByIEN);
    restore.SetAction(u'B', &TPanelRestore::RestoreFMComboBox);
    restore.Run(lines);
}

bool TfrCriteria3::ValidateCriteria(QString&)
{
    return true;
}

void TfrCriteria3::cbSnapShotsNeedData(const QString& startText, int direction, int)
{
    // Answers OnNeedData with the snapshots from startText on in the direction asked; the position
    // is not used.
    FUi->cbSnapShots->ForDataUse(SnapshotList(startText, direction));
}
