/*
 * Presents characters with tick boxes as a table. m_rows keeps every row with its tick, while
 * m_arranged keeps the positions in m_rows that pass the search; the view's row numbers index
 * m_arranged. Code that replaces or reorders m_rows, or changes the search, calls rearrange inside
 * a model reset, since the positions would otherwise point at the wrong rows. A tick set through
 * setData emits tickChanged, whereas setTicks emits only dataChanged.
 */
#include "CharacterEditor/ZNCharacterSelectionTableModel.h"

#include "CharacterEditor/ZNCharacterNameTransformer.h"
#include "Models/ZNCharacter.h"

#include <algorithm>

namespace zn {

namespace {

// Display, sorting and search share this form of the name, so they agree on it. A row without a
// character, or a character without a name, counts as empty.
QString nameOf(const ZNCharacterSelection& row)
{
    return row.character ? ZNCharacterNameTransformer::transformedValue(row.character->name().value_or(QString()))
                         : QString();
}

} // namespace

ZNCharacterSelectionTableModel::ZNCharacterSelectionTableModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

void ZNCharacterSelectionTableModel::setCharacterSelections(std::vector<ZNCharacterSelection> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    rearrange();
    endResetModel();
}

void ZNCharacterSelectionTableModel::setSearchString(const QString& search)
{
    // Returning early spares the view a needless reset, which would drop its selection.
    if (search == m_search)
        return;
    beginResetModel();
    m_search = search;
    rearrange();
    endResetModel();
}

void ZNCharacterSelectionTableModel::sortByColumn(int column)
{
    beginResetModel();
    // Sorts m_rows itself, hidden rows included. Ticks on, off, on, off become off, off, on, on,
    // each group in its earlier order.
    std::stable_sort(m_rows.begin(), m_rows.end(), [column](const ZNCharacterSelection& a, const ZNCharacterSelection& b) {
        if (column == TickColumn && a.selected != b.selected)
            return !a.selected; // unticked first, as false sorts before true
        if (column == TickColumn)
            return false;
        return QString::localeAwareCompare(nameOf(a), nameOf(b)) < 0;
    });
    // The sort moved rows under the stored positions, so these are rebuilt before the reset ends.
    rearrange();
    endResetModel();
}

void ZNCharacterSelectionTableModel::setTicks(const std::function<bool(const ZNCharacterSelection&)>& tick,
                                              bool arrangedOnly)
{
    if (arrangedOnly) {
        for (std::size_t i : m_arranged)
            m_rows[i].selected = tick(m_rows[i]);
    } else {
        for (ZNCharacterSelection& row : m_rows)
            row.selected = tick(row);
    }
    // With no row shown, the last index would be row -1, so nothing is emitted.
    if (!m_arranged.empty())
        emit dataChanged(index(0, TickColumn), index(int(m_arranged.size()) - 1, TickColumn), {Qt::CheckStateRole});
}

int ZNCharacterSelectionTableModel::rowCount(const QModelIndex& parent) const
{
    // A table has no child rows, so a valid parent has to report zero.
    return parent.isValid() ? 0 : int(m_arranged.size());
}

int ZNCharacterSelectionTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ZNCharacterSelectionTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const ZNCharacterSelection& row = arrangedSelection(index.row());
    if (index.column() == TickColumn && role == Qt::CheckStateRole)
        return row.selected ? Qt::Checked : Qt::Unchecked;
    if (index.column() == NameColumn && (role == Qt::DisplayRole || role == Qt::ToolTipRole))
        return nameOf(row);
    return {};
}

bool ZNCharacterSelectionTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() != TickColumn || role != Qt::CheckStateRole)
        return false;
    // Just Qt::Checked ticks the row; a partial state would untick it.
    arrangedSelection(index.row()).selected = value.toInt() == Qt::Checked;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    emit tickChanged();
    return true;
}

Qt::ItemFlags ZNCharacterSelectionTableModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.column() == TickColumn)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant ZNCharacterSelectionTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return section == TickColumn ? QString() : tr("Character");
    if (role == Qt::InitialSortOrderRole)
        return int(Qt::AscendingOrder);
    return {};
}

void ZNCharacterSelectionTableModel::rearrange()
{
    m_arranged.clear();
    const QString search = m_search.trimmed();
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        // An empty search keeps every row. Typing " ANN " is trimmed to "ANN" and finds "Joanna",
        // as case is ignored.
        if (search.isEmpty() || nameOf(m_rows[i]).contains(search, Qt::CaseInsensitive))
            m_arranged.push_back(i);
    }
}

} // namespace zn
