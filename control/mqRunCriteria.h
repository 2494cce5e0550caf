#pragma once

// The criteria of a report run without a window. Nobody is there to define criteria, so a
// report type that takes them must have them already; and a general retrieval report runs a
// definition entry on the server, which must be a saved one, since the server purges a
// temporary entry days after it was made (the run would fail then, or run someone's later
// entry of that number).

#include "mqWHealthMRUtil.h"

#include <QString>

// Whether the record's criteria let its report run; false with the reason. panel is the report
// type's criteria panel name. Asks the server about a general retrieval definition.
bool CheckRunCriteria(const QString& panel, const TRRecord& record, QString* error);
