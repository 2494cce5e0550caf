#pragma once

// The step every click panel of the fixed panels takes: the selection dialog over a file, run
// on a copy of a list box's lines, which take the chosen lines when the user confirms.

#include <QString>

class TmqListBox;

// fileNumber names the file SRCLIST pages through; allLabel and caption as the selection
// dialog takes them. True when the user confirmed and the list took the chosen lines; an
// empty choice puts the ALL line ("ALL^" and allLabel) back, as every entry is what it means.
bool SelectIntoList(TmqListBox* list, const QString& fileNumber, const QString& allLabel,
                    const QString& caption);
