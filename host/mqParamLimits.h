#pragma once

// The longest texts the server's procedures take, from the table the server offers (its call
// ZEMOWH LIMITS, one line per parameter: "procedure^parameter number^kind^maximum^most
// items^longest key^name"; maximum in bytes of UTF-8, of each value for a list). The editors
// of values that are filed take their maximum lengths from here, so that a text too long is
// refused where it is typed rather than at Save. A server that offers no table leaves the
// editors as they are; one whose table does not name a procedure does not have it.

#include <QHash>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <optional>
#include <utility>

class TParamLimits final
{
public:
    // Reads the table's lines; a line that is not well formed is skipped.
    static TParamLimits FromLines(const QStringList& lines);

    // The longest text (bytes of UTF-8) parameter number param (from 1) of procedure rpc takes;
    // none when the table does not name it.
    std::optional<int> MaxBytes(const QString& rpc, int param) const;
    // True when the server has procedure rpc: the table names a parameter of it.
    bool Offers(const QString& rpc) const { return FProcedures.contains(rpc); }
    bool IsEmpty() const { return FMax.isEmpty(); }

private:
    QHash<std::pair<QString, int>, int> FMax;
    QHash<QString, bool> FProcedures;
};

// The smallest of the limits the table gives for the (procedure, parameter) pairs a value
// passes through; none when there is no table or it names none of them.
std::optional<int> SmallestLimit(const TParamLimits* limits,
                                 std::initializer_list<std::pair<QString, int>> params);

// The length of text as the server counts it (bytes of UTF-8).
inline int ServerLength(const QString& text)
{
    return static_cast<int>(text.toUtf8().size());
}
