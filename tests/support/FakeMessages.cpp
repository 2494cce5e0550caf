/*
 * Records boxes in the order shown and answers confirmations from a queue. Each confirmation
 * stores its box before it takes an answer, so the record is complete whatever the reply.
 */
#include "FakeMessages.h"

QStringList FakeMessages::Texts() const
{
    QStringList texts;
    for (const TBox& b : FBoxes)
        texts << b.Text;
    return texts;
}

QStringList FakeMessages::TextsOf(TKind kind) const
{
    QStringList texts;
    for (const TBox& b : FBoxes)
        if (b.Kind == kind)
            texts << b.Text;
    return texts;
}

bool FakeMessages::Answer()
{
    // Each queued answer serves one confirmation; after the last, FDefault answers, false unless
    // set.
    if (FAnswers.empty())
        return FDefault;
    const bool a = FAnswers.front();
    FAnswers.pop_front();
    return a;
}

bool FakeMessages::ConfirmYesNo(const QString& text)
{
    FBoxes.push_back({TKind::YesNo, text});
    return Answer();
}

bool FakeMessages::ConfirmOKCancel(const QString& text)
{
    FBoxes.push_back({TKind::OKCancel, text});
    return Answer();
}

bool FakeMessages::WarnOKCancel(const QString& text)
{
    FBoxes.push_back({TKind::WarnOKCancel, text});
    return Answer();
}
