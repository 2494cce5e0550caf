#pragma once

// Finding text in a report where it is held, in its UTF-8 bytes: no UTF-16 copy of the report
// is made. Letter case is ignored for ASCII and Latin-1 letters by folding the bytes a piece at
// a time; a search text holding other letters is compared line by line in UTF-16. A match never
// runs from one line into the next.

#include "mqCommaText.h"

#include <QByteArray>
#include <QString>

#include <vector>

class TReportFind final
{
public:
    TReportFind(const QString& text, bool matchCase);

    bool IsEmpty() const { return FNeedle.isEmpty(); }
    // The byte offsets in report.Buffer() where matches start, in order, at most limit of them.
    std::vector<qsizetype> FindAll(const TReportText& report, size_t limit) const;
    // The byte offsets in line where matches start.
    std::vector<qsizetype> FindInLine(QByteArrayView line) const;
    // The match's length in bytes.
    qsizetype Length() const { return FNeedle.size(); }

private:
    void Fold(const char* from, qsizetype n, char before, char* out) const;
    void FindFolded(QByteArrayView bytes, qsizetype base, size_t limit,
                    std::vector<qsizetype>& out) const;

    QString FText;
    QByteArray FNeedle; // folded unless the case matters
    bool FMatchCase = false;
    bool FByLine = false; // letters beyond Latin-1: compared in UTF-16
};
