#pragma once

// The longest text an edit box takes: the limit of the value it becomes on the server (bytes of
// UTF-8, as the server counts). An edit that would make the text longer (a key, a paste) is
// refused whole, never cut short, and a tip beside the box names the field and its limit.
// The box's own validator, when it has one, still applies. Without a limit (an older server
// that offers no table) the box is left as it was.

#include <QPointer>
#include <QString>
#include <QValidator>

#include <optional>

class QLineEdit;

class TmqTextLimit final : public QValidator
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TmqTextLimit)

public:
    // Puts a limit of maxBytes on edit (replacing one put before) and keeps the edit's own
    // validator; a limit of none takes a limit put before away. field names the value in the
    // tip ("The report title").
    static void Apply(QLineEdit* edit, std::optional<int> maxBytes, const QString& field);
    // The limit on edit; none when it has none.
    static std::optional<int> Of(const QLineEdit* edit);
    // The tip shown when an edit is refused.
    static QString RefusalText(const QString& field, int maxBytes);

    State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

private:
    TmqTextLimit(QLineEdit* edit, int maxBytes, const QString& field, const QValidator* own);

    QLineEdit* FEdit;
    int FMaxBytes;
    QString FField;
    QPointer<const QValidator> FOwn;
};
