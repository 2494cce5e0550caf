#pragma once

// The table part of a counting report's completion (WireProtocol.h) made from the records the
// report routine staged (TABLE^ZEMOWHRU): "c" the columns, "r" a row, "sc" the columns of the
// snapshot series, "sg" one of its groups, "sr" a point of that group; fields separated by
// tabs, records by line feeds, numbers as M writes them. Returns the JSON text of the table,
// or empty when there are no columns or a record is malformed (the completion then goes
// without a table: the report's lines are whole either way).

#include <string>
#include <string_view>

std::string ReportTableJson(std::string_view records);
