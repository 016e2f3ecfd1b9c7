/*
 * Translates between the objects that rows stand for and the rows, paths and selections of Qt item
 * models and views. Searches compare what a row answers for ZNRepresentedObjectRole and go depth
 * first; many of them yield index paths, which are row numbers from the top of the model down.
 * Selecting turns paths or indexes into whole-row ranges, and reading a selection reduces its
 * ranges to one column 0 index per row, ordered by path. Nothing is cached, so paths hold only
 * until the model's rows change. The tree view functions step with indexBelow, which passes over
 * expanded rows only.
 */
#include "Common/ViewUtilities/NNSelectionHelpers.h"

#include "Common/ViewUtilities/ZNItemRoles.h"

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTreeView>

#include <QSet>

#include <algorithm>
#include <optional>
#include <utility>

namespace zn {

namespace {

bool standsFor(const QModelIndex& index, const QVariant& object)
{
    return index.data(ZNRepresentedObjectRole) == object;
}

// The objects looked for, found in constant time: pointers by type and address, which is what
// QVariant's equality compares for them; anything else by that equality.
class ObjectSet {
public:
    explicit ObjectSet(const QVariantList& objects)
    {
        for (const QVariant& object : objects) {
            if (const std::optional<Key> key = keyOf(object))
                m_pointers.insert(*key);
            else
                m_others.append(object);
        }
    }
    bool contains(const QVariant& object) const
    {
        // A pointer that misses still goes on to the equality search, which is skipped when
        // pointers were all that was asked for.
        if (const std::optional<Key> key = keyOf(object); key && m_pointers.contains(*key))
            return true;
        return !m_others.isEmpty() && m_others.contains(object);
    }

private:
    using Key = std::pair<int, quintptr>;
    static std::optional<Key> keyOf(const QVariant& object)
    {
        if (!object.isValid() || !(object.metaType().flags() & QMetaType::IsPointer))
            return std::nullopt;
        // constData() is the address of the stored pointer, so one read gives the address of the
        // object. The type id in the key keeps equal addresses under different pointer types
        // apart.
        return Key(object.metaType().id(), reinterpret_cast<quintptr>(*static_cast<void* const*>(object.constData())));
    }
    QSet<Key> m_pointers;
    QVariantList m_others;
};

// Appends a node's path before those of its descendants, so out is in tree order, such as [0], [0,
// 1], [2]. The walk goes on below a match, and an object shown at two nodes yields two paths.
void collect(const QAbstractItemModel& model, const ObjectSet& objects, const QModelIndex& parent,
             const NNIndexPath& parentPath, QList<NNIndexPath>& out)
{
    const int rows = model.rowCount(parent);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex child = model.index(row, 0, parent);
        NNIndexPath path = parentPath;
        path.append(row);
        if (objects.contains(child.data(ZNRepresentedObjectRole)))
            out.append(path);
        collect(model, objects, child, path, out);
    }
}

QItemSelection rowsSelection(const QAbstractItemModel& model, const QList<QModelIndex>& indexes)
{
    QItemSelection selection;
    for (const QModelIndex& index : indexes) {
        // The column count is asked of each row's own parent, since branches may differ; the floor
        // of 0 keeps the last column from becoming -1.
        const int lastColumn = std::max(0, model.columnCount(index.parent()) - 1);
        selection.select(index.siblingAtColumn(0), index.siblingAtColumn(lastColumn));
    }
    return selection;
}

// The first column's index of every row that has a selected cell, with its path, in any order.
// Ranges are walked rather than selectedIndexes(), which lists every cell of every row.
struct SelectedRow {
    QModelIndex index;
    NNIndexPath path;
};

QList<SelectedRow> selectedRows(const QItemSelectionModel& selection)
{
    QList<SelectedRow> rows;
    // Two ranges can cover different columns of one row, and seen keeps that row from being listed
    // twice.
    QSet<QModelIndex> seen;
    for (const QItemSelectionRange& range : selection.selection()) {
        const QAbstractItemModel* model = range.model();
        if (!range.isValid() || !model)
            continue;
        for (int row = range.top(); row <= range.bottom(); ++row) {
            // A row counts when one of its selected cells can be selected, as selectedIndexes() has it.
            bool selectable = false;
            for (int column = range.left(); column <= range.right() && !selectable; ++column) {
                const Qt::ItemFlags flags = model->index(row, column, range.parent()).flags();
                selectable = flags.testFlag(Qt::ItemIsSelectable) && flags.testFlag(Qt::ItemIsEnabled);
            }
            // Column 0 stands for the row even when the range starts further right. Index equality
            // includes the column, so this is what lets replaceSelection match these rows against
            // the indexes it is given.
            const QModelIndex first = model->index(row, 0, range.parent());
            if (!selectable || seen.contains(first))
                continue;
            seen.insert(first);
            // The path is worked out once here, so that sorting need not climb the parents at each
            // comparison.
            rows.append({first, NNTreeController::indexPathOf(first)});
        }
    }
    return rows;
}

// The same in tree order.
QList<QModelIndex> selectedRowsInOrder(const QItemSelectionModel& selection)
{
    QList<SelectedRow> rows = selectedRows(selection);
    // Path order is tree order: [0] comes before [0, 2], which comes before [1].
    std::sort(rows.begin(), rows.end(), [](const SelectedRow& a, const SelectedRow& b) { return a.path < b.path; });
    QList<QModelIndex> indexes;
    indexes.reserve(rows.size());
    for (const SelectedRow& row : rows)
        indexes.append(row.index);
    return indexes;
}

// The first of them in tree order, or an invalid index.
QModelIndex firstSelectedRow(const QItemSelectionModel& selection)
{
    const QList<SelectedRow> rows = selectedRows(selection);
    // One pass for the minimum is enough when the other rows need no order.
    const auto first = std::min_element(rows.begin(), rows.end(),
                                        [](const SelectedRow& a, const SelectedRow& b) { return a.path < b.path; });
    return first == rows.end() ? QModelIndex() : first->index;
}

// Adds before it removes, so a selection that keeps a node never passes through empty.
void replaceSelection(QItemSelectionModel& selection, const QList<QModelIndex>& wanted)
{
    const QAbstractItemModel* model = selection.model();
    if (!model)
        return;
    const QSet<QModelIndex> kept(wanted.begin(), wanted.end());
    // Going from A, B to B, C, old holds A; C is then added before A is taken away, and B stays
    // selected throughout.
    QList<QModelIndex> old;
    for (const SelectedRow& row : selectedRows(selection)) {
        if (!kept.contains(row.index))
            old.append(row.index);
    }
    if (!wanted.isEmpty())
        selection.select(rowsSelection(*model, wanted), QItemSelectionModel::Select);
    // When nothing is wanted, this step alone empties the selection.
    if (!old.isEmpty())
        selection.select(rowsSelection(*model, old), QItemSelectionModel::Deselect);
}

QList<QModelIndex> indexesAt(const QAbstractItemModel& model, const QList<NNIndexPath>& paths)
{
    QList<QModelIndex> indexes;
    for (const NNIndexPath& path : paths) {
        const QModelIndex index = NNTreeController::indexAtPath(model, path);
        // Paths that lead to no row are left out, so the result can be shorter than paths.
        if (index.isValid())
            indexes.append(index);
    }
    return indexes;
}

// Counts the rows from the top of the view down to node. A node under a collapsed parent is not
// met on the way and gives -1, so its parents have to be expanded first.
int visibleRowOf(const QTreeView& view, const QModelIndex& node)
{
    const QAbstractItemModel* model = view.model();
    if (!model || !node.isValid())
        return -1;
    int row = 0;
    for (QModelIndex i = model->index(0, 0, view.rootIndex()); i.isValid(); i = view.indexBelow(i), ++row) {
        // The walk stays in column 0, so a node given in another column is moved there before
        // comparing.
        if (i == node.siblingAtColumn(0))
            return row;
    }
    return -1;
}

} // namespace

namespace NNTreeController {

std::optional<NNIndexPath> indexPathOfNodeContainingObject(const QAbstractItemModel& model, const QVariant& object)
{
    // The invalid index is the model's root, and the empty path belongs to it.
    return indexPathOfObjectInChildNodesContaining(model, object, QModelIndex(), {});
}

QList<NNIndexPath> indexPathsOfNodesContainingObjectsInArray(const QAbstractItemModel& model,
                                                             const QVariantList& objects)
{
    return indexPathsOfObjectsInChildNodesContainingAnyOf(model, objects, QModelIndex(), {});
}

// nodePath must be the path of node, because results extend it: with nodePath [2], a match in row
// 1 below node gives [2, 1]. The search is depth first, so a match deep under row 0 is returned
// before one at row 1.
std::optional<NNIndexPath> indexPathOfObjectInChildNodesContaining(const QAbstractItemModel& model,
                                                                   const QVariant& object, const QModelIndex& node,
                                                                   const NNIndexPath& nodePath)
{
    // A row with no represented object answers an invalid variant, which would equal an invalid
    // object and give a false match.
    if (!object.isValid())
        return std::nullopt;
    const int rows = model.rowCount(node);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex child = model.index(row, 0, node);
        NNIndexPath path = nodePath;
        path.append(row);
        if (standsFor(child, object))
            return path;
        if (auto found = indexPathOfObjectInChildNodesContaining(model, object, child, path))
            return found;
    }
    return std::nullopt;
}

QList<NNIndexPath> indexPathsOfObjectsInChildNodesContainingAnyOf(const QAbstractItemModel& model,
                                                                  const QVariantList& objects, const QModelIndex& node,
                                                                  const NNIndexPath& nodePath)
{
    QList<NNIndexPath> paths;
    // With no objects to look for, the walk over the tree is spared.
    if (!objects.isEmpty())
        collect(model, ObjectSet(objects), node, nodePath, paths);
    return paths;
}

QModelIndex indexAtPath(const QAbstractItemModel& model, const NNIndexPath& path)
{
    QModelIndex index;
    for (int row : path) {
        index = model.index(row, 0, index);
        // An invalid index also stands for the root, so going on would look up the next number at
        // the top level and could return an unrelated node.
        if (!index.isValid())
            return {};
    }
    return index;
}

// Climbs from the index to the top, putting each row number in front: row 1 under top row 2 gives
// [2, 1]. indexAtPath reverses this, in column 0.
NNIndexPath indexPathOf(const QModelIndex& index)
{
    NNIndexPath path;
    for (QModelIndex i = index; i.isValid(); i = i.parent())
        path.prepend(i.row());
    return path;
}

void selectNodesContainingObjectsInArray(QItemSelectionModel& selection, const QVariantList& objects)
{
    // Objects the model does not hold are passed over; when none is found, the selection ends up
    // empty.
    if (const QAbstractItemModel* model = selection.model())
        replaceSelection(selection, indexesAt(*model, indexPathsOfNodesContainingObjectsInArray(*model, objects)));
}

void selectNodeContainingObject(QItemSelectionModel& selection, const QVariant& object)
{
    const QAbstractItemModel* model = selection.model();
    if (!model)
        return;
    const std::optional<NNIndexPath> path = indexPathOfNodeContainingObject(*model, object);
    if (!path) {
        // An object that is not found clears the selection instead of leaving the former one
        // standing.
        selection.clearSelection();
        return;
    }
    replaceSelection(selection, indexesAt(*model, {*path}));
}

QVariantList currentlySelectedObjects(const QItemSelectionModel& selection)
{
    QVariantList objects;
    // A selected row without a represented object adds an invalid variant, so the list has as many
    // entries as there are selected rows.
    for (const QModelIndex& index : selectedRowsInOrder(selection))
        objects.append(index.data(ZNRepresentedObjectRole));
    return objects;
}

QVariant currentlySelectedObject(const QItemSelectionModel& selection)
{
    // With several rows selected, the first in tree order counts, whichever was selected first.
    const QModelIndex first = firstSelectedRow(selection);
    return first.isValid() ? first.data(ZNRepresentedObjectRole) : QVariant();
}

} // namespace NNTreeController

namespace NNArrayController {

QVariant objectAtIndex(const QAbstractItemModel& model, int index)
{
    // Counts top-level rows only, and an index out of range gives an invalid variant.
    if (index < 0 || index >= model.rowCount())
        return {};
    return model.index(index, 0).data(ZNRepresentedObjectRole);
}

QVariant currentlySelectedObject(const QItemSelectionModel& selection)
{
    const QModelIndex first = firstSelectedRow(selection);
    return first.isValid() ? first.data(ZNRepresentedObjectRole) : QVariant();
}

std::optional<QVariantList> currentlySelectedObjects(const QItemSelectionModel& selection)
{
    const QList<QModelIndex> rows = selectedRowsInOrder(selection);
    // The tree counterpart returns an empty list in this case; here the caller gets no list at
    // all.
    if (rows.isEmpty())
        return std::nullopt;
    QVariantList objects;
    for (const QModelIndex& index : rows)
        objects.append(index.data(ZNRepresentedObjectRole));
    return objects;
}

void selectRowContainingObject(QItemSelectionModel& selection, const QVariant& object)
{
    const QAbstractItemModel* model = selection.model();
    if (!model)
        return;
    // Looks at top-level rows only, and the first match ends the search.
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (standsFor(index, object)) {
            selection.select(rowsSelection(*model, {index}), QItemSelectionModel::ClearAndSelect);
            return;
        }
    }
    selection.clearSelection();
}

void selectRowsContainingObject(QItemSelectionModel& selection, const QVariant& object)
{
    const QAbstractItemModel* model = selection.model();
    if (!model)
        return;
    // The matches are gathered first because ClearAndSelect drops what was selected before: called
    // once per row, it would leave just the last match.
    QList<QModelIndex> matches;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (standsFor(index, object))
            matches.append(index);
    }
    if (matches.isEmpty())
        selection.clearSelection();
    else
        selection.select(rowsSelection(*model, matches), QItemSelectionModel::ClearAndSelect);
}

} // namespace NNArrayController

// Tests node itself before its descendants. An invalid node ends the search instead of standing
// for the root, so a whole model has to be searched from its top-level rows.
QModelIndex NNFindTreeNodeContainingObject(const QVariant& object, const QModelIndex& node)
{
    if (!node.isValid())
        return {};
    if (standsFor(node, object))
        return node;
    const QAbstractItemModel* model = node.model();
    const int rows = model->rowCount(node);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex found = NNFindTreeNodeContainingObject(object, model->index(row, 0, node));
        if (found.isValid())
            return found;
    }
    return {};
}

QModelIndex NNFindTreeNodeContainingObjectInOutlineView(const QVariant& object, const QTreeView& view)
{
    const QAbstractItemModel* model = view.model();
    if (!model)
        return {};
    // Each visible row is searched together with all that lies below it, so an object inside a
    // collapsed branch is found too.
    for (QModelIndex i = model->index(0, 0, view.rootIndex()); i.isValid(); i = view.indexBelow(i)) {
        const QModelIndex found = NNFindTreeNodeContainingObject(object, i);
        if (found.isValid())
            return found;
    }
    return {};
}

void NNExpandParentRows(QTreeView& view, const QModelIndex& node)
{
    // node itself is not expanded; the climb ends at the root, whose index is invalid.
    for (QModelIndex parent = node.parent(); parent.isValid(); parent = parent.parent())
        view.expand(parent);
}

void NNSelectObjectRowInOutlineView(const QVariant& object, QTreeView& view, int* row)
{
    // Stays -1 when no node matches, and then the selection and the expanded rows are left as they
    // were.
    int found = -1;
    const QModelIndex node = NNFindTreeNodeContainingObjectInOutlineView(object, view);
    if (node.isValid()) {
        // Must come before visibleRowOf, which would give -1 for a node still hidden in a
        // collapsed branch.
        NNExpandParentRows(view, node);
        found = visibleRowOf(view, node);
        if (found >= 0 && view.selectionModel()) {
            view.selectionModel()->select(rowsSelection(*view.model(), {node}), QItemSelectionModel::ClearAndSelect);
            view.scrollTo(node);
        }
    }
    if (row)
        *row = found;
}

namespace NNOutlineView {

// Counts from 0 at the first row under the view's root index. Unlike
// NNFindTreeNodeContainingObjectInOutlineView, it does not look into collapsed branches, so an
// object there gives -1.
int rowForNodeContaining(const QTreeView& view, const QVariant& object)
{
    const QAbstractItemModel* model = view.model();
    if (!model)
        return -1;
    int row = 0;
    for (QModelIndex i = model->index(0, 0, view.rootIndex()); i.isValid(); i = view.indexBelow(i), ++row) {
        if (standsFor(i, object))
            return row;
    }
    return -1;
}

void selectRowContainingObject(QTreeView& view, const QVariant& object)
{
    NNSelectObjectRowInOutlineView(object, view, nullptr);
}

} // namespace NNOutlineView

// The selection is changed before this returns, so the rows must already be in the model.
void NNTableViewSelectRowIndexesLater(QTableView& view, const QList<int>& rows)
{
    QAbstractItemModel* model = view.model();
    QItemSelectionModel* selection = view.selectionModel();
    if (!model || !selection)
        return;
    QList<QModelIndex> indexes;
    for (int row : rows) {
        const QModelIndex index = model->index(row, 0, view.rootIndex());
        // Row numbers the model does not have are skipped, and the rest are still selected.
        if (index.isValid())
            indexes.append(index);
    }
    // One call replaces the old selection; with no valid row left it just clears it.
    selection->select(rowsSelection(*model, indexes), QItemSelectionModel::ClearAndSelect);
}

} // namespace zn
