/*
 * Keeps the raw lines and the texts the view paints in two parallel lists, so that one row number
 * names the same entry in both. Replacing, appending and prepending change both lists between Qt's
 * begin and end calls, which keeps attached views in step. The combo box hands FLines straight to
 * its pager for paging and lookup.
 */
#pragma once

// The model of TmqComboBox's list, shared by the files of the combo box: the lines and their
// shown texts. Shown texts are kept so that painting never splits lines.

#include "mqComboBox.h"

#include <QAbstractListModel>

class TmqComboBox::TModel final : public QAbstractListModel
{
public:
    explicit TModel(TmqComboBox* owner) : QAbstractListModel(owner), FOwner(owner) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(FLines.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= FLines.size())
            return {};
        if (role == Qt::DisplayRole)
            return FTexts.at(index.row());
        return {};
    }

    void Reset(const QStringList& lines)
    {
        beginResetModel();
        FLines = lines;
        FTexts.clear();
        FTexts.reserve(lines.size());
        for (const QString& line : lines)
            FTexts.append(FOwner->DisplayTextOf(line));
        endResetModel();
    }

    void Append(const QStringList& lines)
    {
        if (lines.isEmpty())
            return;
        // Taken before the lists grow: with 10 rows held and 3 new lines, rows 10 to 12 are
        // announced. An empty list has returned by now, as its last row would lie before its
        // first.
        const int n = rowCount();
        beginInsertRows(QModelIndex(), n, n + static_cast<int>(lines.size()) - 1);
        for (const QString& line : lines) {
            FLines.append(line);
            FTexts.append(FOwner->DisplayTextOf(line));
        }
        endInsertRows();
    }

    void Prepend(const QStringList& lines)
    {
        if (lines.isEmpty())
            return;
        beginInsertRows(QModelIndex(), 0, static_cast<int>(lines.size()) - 1);
        // Walked backwards because each line goes to the front: of A, B the list takes B, then A,
        // and so keeps their order.
        for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
            FLines.prepend(*it);
            FTexts.prepend(FOwner->DisplayTextOf(*it));
        }
        endInsertRows();
    }

    void RefreshTexts()
    {
        for (qsizetype i = 0; i < FLines.size(); ++i)
            FTexts[i] = FOwner->DisplayTextOf(FLines.at(i));
        if (!FLines.isEmpty())
            emit dataChanged(index(0), index(rowCount() - 1));
    }

    QStringList FLines;
    QStringList FTexts;

private:
    TmqComboBox* FOwner;
};
