#pragma once

// Literals that the control and its host both read, defined once: the marker line at which a
// report starts a new page, the criteria panel name of a report type that takes no criteria,
// and the numbers of the server's files that the client names.

#include <QString>

// A report line equal to this starts a new page; the line itself is not printed.
inline const QString kPageBreak = QStringLiteral("**PAGE BREAK**");
// Piece 6 of a report type line for a type that needs no criteria (compared exactly).
inline const QString kNoCriteria = QStringLiteral("noCriteria");

// File numbers.
inline const QString kReportDefinitionFile = QStringLiteral("9002086.88");
inline const QString kSnapshotFile = QStringLiteral("9002086.71");
inline const QString kSearchTemplateFile = QStringLiteral(".401");
inline const QString kProcedureFile = QStringLiteral("9002086.2");
inline const QString kCommunityFile = QStringLiteral("9999999.05");
inline const QString kCaseManagerFile = QStringLiteral("9002086.01");

// The first line of a criteria file saved by the host: this prefix, then the report type's
// ID ^ its name. The criteria reader skips it (it is no header), the control checks it.
inline const QString kCriteriaTypePrefix = QStringLiteral("Report type: ");
