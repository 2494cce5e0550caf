/*
 * Keeps one table, shared by the whole program, from case-folded panel name to factory.
 * Registering, removing and looking up build their key with the same function, so a name is found
 * whatever its letter case.
 */
#include "mqCriteriaPanel.h"

#include <QHash>

namespace {

QHash<QString, TCriteriaPanelFactory>& PanelTable()
{
    // Built at the first call, so a registration made during static initialization already finds a
    // constructed table.
    static QHash<QString, TCriteriaPanelFactory> table;
    return table;
}

QString TableKey(const QString& name)
{
    return name.toCaseFolded();
}

} // namespace

void RegisterCriteriaPanel(const QString& name, TCriteriaPanelFactory factory)
{
    if (name.isEmpty() || !factory)
        return;
    PanelTable().insert(TableKey(name), std::move(factory));
}

void UnregisterCriteriaPanel(const QString& name)
{
    PanelTable().remove(TableKey(name));
}

TCriteriaPanelFactory CriteriaPanelFactory(const QString& name)
{
    const auto it = PanelTable().constFind(TableKey(name));
    return it == PanelTable().cend() ? TCriteriaPanelFactory() : it.value();
}
