/*
 * Clamps both offsets to zero or more and turns them into contents margins, the vertical one at
 * top and bottom alike, around top-left aligned text.
 */
#include "mqOffsetLabel.h"

TmqOffsetLabel::TmqOffsetLabel(QWidget* parent) : QLabel(parent)
{
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

TmqOffsetLabel::~TmqOffsetLabel() = default;

void TmqOffsetLabel::SetHorzOffset(int offset)
{
    FHorzOffset = qMax(0, offset);
    ApplyOffsets();
}

void TmqOffsetLabel::SetVertOffset(int offset)
{
    FVertOffset = qMax(0, offset);
    ApplyOffsets();
}

void TmqOffsetLabel::ApplyOffsets()
{
    setContentsMargins(FHorzOffset, FVertOffset, 0, FVertOffset);
}
