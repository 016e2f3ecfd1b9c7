/*
 * Serves a two-column table of tick box and name from m_rows, through a second list, m_arranged,
 * that holds the positions of the rows matching the search. Table row numbers index m_arranged and
 * have to be translated before they reach m_rows. New rows, a new search and a sort each rebuild
 * m_arranged inside a model reset, while tick changes leave the arrangement alone and only report
 * changed data.
 */
#include "ScriptEditor/Pickers/ZNCheckListModel.h"

#include <QItemSelectionModel>

#include <algorithm>

namespace zn {

ZNCheckListModel::ZNCheckListModel(Title title, QString nameHeader, QObject* parent)
    : QAbstractTableModel(parent), m_title(std::move(title)), m_nameHeader(std::move(nameHeader))
{
}

void ZNCheckListModel::setRows(std::vector<ZNCheckListRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    // Must run before the reset ends: the old positions may lie beyond the new rows, and the view
    // reads through them as soon as it is told.
    rearrange();
    endResetModel();
}

std::vector<ManagedObject*> ZNCheckListModel::tickedItems() const
{
    std::vector<ManagedObject*> items;
    for (const ZNCheckListRow& row : m_rows) {
        if (row.selected)
            items.push_back(row.item);
    }
    return items;
}

void ZNCheckListModel::setSearchString(const QString& search)
{
    if (search == m_search)
        return;
    beginResetModel();
    m_search = search;
    rearrange();
    endResetModel();
}

void ZNCheckListModel::sortByColumn(int column)
{
    beginResetModel();
    // Sorts all rows, hidden ones included, so the order holds when the search is cleared. By
    // ticks, A and C ticked among A, B, C, D gives B, D, A, C.
    std::stable_sort(m_rows.begin(), m_rows.end(), [this, column](const ZNCheckListRow& a, const ZNCheckListRow& b) {
        if (column == TickColumn)
            return !a.selected && b.selected; // unticked first, as NO sorts before YES
        return QString::localeAwareCompare(m_title(a.item), m_title(b.item)) < 0;
    });
    rearrange();
    endResetModel();
}

// The rule sees each row before its own change, which is what lets tickReversed work. Unlike
// setData, this does not emit tickChanged.
void ZNCheckListModel::setTicks(const TickRule& tick, bool arrangedOnly)
{
    if (arrangedOnly) {
        for (std::size_t i : m_arranged)
            m_rows[i].selected = tick(m_rows[i]);
    } else {
        for (ZNCheckListRow& row : m_rows)
            row.selected = tick(row);
    }
    // Table indexes exist only for shown rows, so with none shown there is nothing to report, even
    // if hidden ticks changed.
    if (!m_arranged.empty())
        emit dataChanged(index(0, TickColumn), index(int(m_arranged.size()) - 1, TickColumn), {Qt::CheckStateRole});
}

namespace {

bool holds(const std::vector<ManagedObject*>& items, const ManagedObject* item)
{
    return std::find(items.begin(), items.end(), item) != items.end();
}

} // namespace

ZNCheckListModel::TickRule ZNCheckListModel::tickAlso(std::vector<ManagedObject*> items)
{
    // The rule owns its list of items, so it does not depend on the caller's vector. The pointers
    // are only compared, never followed.
    return [items = std::move(items)](const ZNCheckListRow& row) { return row.selected || holds(items, row.item); };
}

ZNCheckListModel::TickRule ZNCheckListModel::tickOnly(std::vector<ManagedObject*> items)
{
    return [items = std::move(items)](const ZNCheckListRow& row) { return holds(items, row.item); };
}

ZNCheckListModel::TickRule ZNCheckListModel::untick(std::vector<ManagedObject*> items)
{
    return [items = std::move(items)](const ZNCheckListRow& row) { return row.selected && !holds(items, row.item); };
}

int ZNCheckListModel::rowCount(const QModelIndex& parent) const
{
    // A table's cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(m_arranged.size());
}

int ZNCheckListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ZNCheckListModel::data(const QModelIndex& index, int role) const
{
    // arrangedRow does no range check of its own, so stale row numbers have to be stopped here.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const ZNCheckListRow& row = arrangedRow(index.row());
    if (index.column() == TickColumn && role == Qt::CheckStateRole)
        return row.selected ? Qt::Checked : Qt::Unchecked;
    if (index.column() == NameColumn && (role == Qt::DisplayRole || role == Qt::ToolTipRole))
        return m_title(row.item);
    return {};
}

bool ZNCheckListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() != TickColumn || role != Qt::CheckStateRole)
        return false;
    // Goes through m_arranged: if the search hides the first of three rows, a click on table row 0
    // changes m_rows[1]. Any value other than Qt::Checked unticks.
    m_rows[m_arranged[std::size_t(index.row())]].selected = value.toInt() == Qt::Checked;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    emit tickChanged();
    return true;
}

Qt::ItemFlags ZNCheckListModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.column() == TickColumn)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant ZNCheckListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return section == TickColumn ? QString() : m_nameHeader;
    if (role == Qt::InitialSortOrderRole)
        return int(Qt::AscendingOrder);
    return {};
}

void ZNCheckListModel::rearrange()
{
    m_arranged.clear();
    // Only the comparison uses the trimmed text, so a search of spaces shows every row while
    // searchString still returns what was typed.
    const QString search = m_search.trimmed();
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (search.isEmpty() || m_title(m_rows[i].item).contains(search, Qt::CaseInsensitive))
            m_arranged.push_back(i);
    }
}

std::vector<int> highlightedCheckListRows(const QItemSelectionModel* selection, int clickedRow, int rowCount)
{
    std::vector<int> selected;
    for (const QModelIndex& index : selection->selectedIndexes()) {
        if (index.row() < rowCount)
            selected.push_back(index.row());
    }
    // The selection lists cells, not rows, so a row selected in both columns appears twice.
    // Sorting serves both unique and the binary search below. With rows 2 and 5 selected, a click
    // on 5 gives {2, 5}, a click on 3 gives {3}, and -1 gives {2, 5}.
    std::sort(selected.begin(), selected.end());
    selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
    if (clickedRow >= 0 && clickedRow < rowCount && !std::binary_search(selected.begin(), selected.end(), clickedRow))
        return {clickedRow};
    return selected;
}

} // namespace zn
