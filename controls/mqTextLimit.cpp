/*
 * Wraps an edit box's validator in one that checks the length first and then hands the text on.
 * Apply() puts the wrapper on or takes it off. The wrapper is a child of the edit box and goes
 * with it, while the inner validator is only watched and may be destroyed earlier.
 */
#include "mqTextLimit.h"

#include "mqParamLimits.h"

#include <QLineEdit>
#include <QToolTip>

TmqTextLimit::TmqTextLimit(QLineEdit* edit, int maxBytes, const QString& field,
                           const QValidator* own)
    : QValidator(edit), FEdit(edit), FMaxBytes(maxBytes), FField(field), FOwn(own)
{
}

void TmqTextLimit::Apply(QLineEdit* edit, std::optional<int> maxBytes, const QString& field)
{
    const QValidator* own = edit->validator();
    // An earlier limit is unwrapped first, otherwise limits would nest and the old one would still
    // apply. The edit gets its own validator back before the wrapper is deleted.
    if (const auto* limit = qobject_cast<const TmqTextLimit*>(own)) {
        own = limit->FOwn.data();
        edit->setValidator(own);
        delete limit;
    }
    if (maxBytes)
        edit->setValidator(new TmqTextLimit(edit, *maxBytes, field, own));
}

std::optional<int> TmqTextLimit::Of(const QLineEdit* edit)
{
    if (const auto* limit = qobject_cast<const TmqTextLimit*>(edit->validator()))
        return limit->FMaxBytes;
    return std::nullopt;
}

QString TmqTextLimit::RefusalText(const QString& field, int maxBytes)
{
    return tr("%1 holds at most %2 characters.").arg(field).arg(maxBytes);
}

QValidator::State TmqTextLimit::validate(QString& input, int& pos) const
{
    if (ServerLength(input) > FMaxBytes) {
        // Told only for the user's own edits: text set by the program is not refused here.
        if (FEdit->hasFocus())
            QToolTip::showText(FEdit->mapToGlobal(QPoint(0, FEdit->height())),
                               RefusalText(FField, FMaxBytes), FEdit);
        return Invalid;
    }
    // FOwn turns null when the inner validator is destroyed; then only the length counts.
    return FOwn ? FOwn->validate(input, pos) : Acceptable;
}

void TmqTextLimit::fixup(QString& input) const
{
    if (FOwn)
        FOwn->fixup(input);
}
