/*
 * Stores one check box as a single capture block, "1" when checked and an empty line otherwise,
 * and sets it again from that block.
 */
#include "mqfrCriteria2.h"

#include "mqCriteriaText.h"
#include "mqPanelRestore.h"
#include "mqWHealthMRUtil.h"
#include "ui_mqfrCriteria2.h"

TfrCriteria2::TfrCriteria2(QWidget* parent) : QFrame(parent), FUi(new Ui::TfrCriteria2)
{
    FUi->setupUi(this);
}

TfrCriteria2::~TfrCriteria2() = default;

void TfrCriteria2::CancelCriteria() {}

QString TfrCriteria2::GetCriteria()
{
    QStringList& capture = mqCaptureList();
    capture.clear();
    // The header's name differs from the box's in letter case; the restore ignores case.
    capture << QStringLiteral("[cbSaveSnapShot^C^BWA]")
            << (FUi->cbSaveSnapshot->isChecked() ? QStringLiteral("1") : QString()) << QString();
    return LinesToCaptureText(capture);
}

void TfrCriteria2::SetCriteria(const QStringList& lines)
{
    TPanelRestore restore(this, QStringLiteral("DTCMELR"));
    // Needed before Run: C is in the code string but has no standard action, so the block would be
    // skipped.
    restore.SetAction(u'C', &TPanelRestore::RestoreCheck);
    restore.Run(lines);
}

bool TfrCriteria2::ValidateCriteria(QString&)
{
    return true;
}
