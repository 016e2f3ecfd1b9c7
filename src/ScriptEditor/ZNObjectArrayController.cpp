/*
 * Presents a sorted and filtered list of model objects as a Qt list model. rearrangeObjects()
 * pulls the objects from the source callback and replaces the arranged vector, which the row-based
 * calls then read. A new sort or filter shows only after the next rearrangement, while a new
 * source rearranges at once. With columns set, cell data, flags, edits and headers are delegated
 * to them.
 */
#include "ScriptEditor/ZNObjectArrayController.h"

#include "Common/ViewUtilities/ZNItemColumns.h"
#include "Common/ViewUtilities/ZNItemRoles.h"
#include "Platform/ObjectGraph/ManagedObject.h"

#include <algorithm>

namespace zn {

ZNObjectArrayController::ZNObjectArrayController(QObject* parent) : QAbstractListModel(parent), m_selection(this)
{
}

void ZNObjectArrayController::setContentSource(std::function<std::vector<ManagedObject*>()> source)
{
    m_source = std::move(source);
    rearrangeObjects();
}

void ZNObjectArrayController::rearrangeObjects()
{
    // Built aside, so that m_arranged still matches the old rows while the persistent indexes are
    // translated below.
    std::vector<ManagedObject*> arranged;
    if (m_source)
        arranged = m_source();
    // Null and deleted objects go first, so neither the filter nor the sort is handed one.
    std::erase_if(arranged,
                  [this](const ManagedObject* o) { return !o || o->isDeleted() || (m_filter && !m_filter(o)); });
    if (m_lessThan)
        std::stable_sort(arranged.begin(), arranged.end(), m_lessThan);

    // Rows only: the header keeps its hidden and moved columns.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Read after layoutAboutToBeChanged, since the selection model and views may create persistent
    // indexes in answer to it.
    const QModelIndexList before = persistentIndexList();
    std::vector<std::pair<const ManagedObject*, int>> objects;
    for (const QModelIndex& index : before)
        objects.emplace_back(m_arranged[std::size_t(index.row())], index.column());
    m_arranged = std::move(arranged);
    QModelIndexList after;
    // Each index follows its object: one selected in row 2 that now sorts first moves to row 0,
    // same column, and an object no longer listed gets an invalid index. Old pointers are only
    // compared here, as they may belong to deleted objects. m_arranged must already be the new
    // list, because index() checks against its size.
    for (const auto& [object, column] : objects) {
        const auto it = std::find(m_arranged.begin(), m_arranged.end(), object);
        after.append(it == m_arranged.end() ? QModelIndex() : index(int(it - m_arranged.begin()), column));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int ZNObjectArrayController::selectionIndex() const
{
    int lowest = -1;
    for (const QModelIndex& index : m_selection.selectedIndexes())
        if (lowest < 0 || index.row() < lowest)
            lowest = index.row();
    return lowest;
}

void ZNObjectArrayController::setSelectionIndex(int row)
{
    // An out-of-range row clears the selection; selectRowContainingObject() passes -1 for an
    // object that is not listed.
    if (row < 0 || row >= rowCount()) {
        m_selection.clearSelection();
        return;
    }
    m_selection.select(index(row), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

ManagedObject* ZNObjectArrayController::selectedObject() const
{
    const int row = selectionIndex();
    return row < 0 ? nullptr : m_arranged[std::size_t(row)];
}

void ZNObjectArrayController::selectRowContainingObject(const ManagedObject* object)
{
    const auto it = std::find(m_arranged.begin(), m_arranged.end(), object);
    setSelectionIndex(it == m_arranged.end() ? -1 : int(it - m_arranged.begin()));
}

int ZNObjectArrayController::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_arranged.size());
}

int ZNObjectArrayController::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : (m_columns ? m_columns->columnCount() : 1);
}

QModelIndex ZNObjectArrayController::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return {};
    return createIndex(row, column);
}

void ZNObjectArrayController::setColumns(ZNItemColumns* columns)
{
    // A full reset, because the column count may change; this also drops the current selection.
    beginResetModel();
    m_columns = columns;
    endResetModel();
}

void ZNObjectArrayController::objectDidChange(const ManagedObject* object)
{
    // With no rows there is no valid index to announce.
    if (m_arranged.empty())
        return;
    if (!object) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
        return;
    }
    const auto it = std::find(m_arranged.begin(), m_arranged.end(), object);
    if (it == m_arranged.end())
        return;
    const int row = int(it - m_arranged.begin());
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

Qt::ItemFlags ZNObjectArrayController::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractListModel::flags(index);
    if (m_columns && index.isValid() && index.row() < int(m_arranged.size()))
        f |= m_columns->flags(m_arranged[std::size_t(index.row())], index.column());
    return f;
}

bool ZNObjectArrayController::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!m_columns || !index.isValid() || index.row() >= int(m_arranged.size()))
        return false;
    ManagedObject* object = m_arranged[std::size_t(index.row())];
    if (!m_columns->setData(object, index.column(), value, role))
        return false;
    // The whole row is announced, not just the edited cell.
    objectDidChange(object);
    return true;
}

QVariant ZNObjectArrayController::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || !m_columns)
        return QAbstractListModel::headerData(section, orientation, role);
    return m_columns->headerData(section, role);
}

QVariant ZNObjectArrayController::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_arranged.size()))
        return {};
    ManagedObject* object = m_arranged[std::size_t(index.row())];
    // Answered before the columns are asked, so this role works the same with or without them.
    if (role == ZNRepresentedObjectRole)
        return QVariant::fromValue(object);
    if (m_columns)
        return m_columns->data(object, index.column(), role);
    if (role == Qt::DisplayRole)
        return object->value(QStringLiteral("name"));
    return {};
}

ZNObjectArrayController::LessThan znSortByNumber(const QString& key)
{
    return [key](const ManagedObject* a, const ManagedObject* b) {
        const QVariant va = a->value(key);
        const QVariant vb = b->value(key);
        // If only one value is absent, that object sorts first; if both are, neither is less, and
        // the stable sort keeps their source order. Values 3, absent, 1 come out as absent, 1, 3.
        if (va.isValid() != vb.isValid())
            return !va.isValid();
        return va.isValid() && va.toDouble() < vb.toDouble();
    };
}

} // namespace zn
