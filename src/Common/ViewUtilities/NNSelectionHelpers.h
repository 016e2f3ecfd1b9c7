#pragma once

#include <QList>
#include <QModelIndex>
#include <QVariant>

#include <optional>

class QAbstractItemModel;
class QItemSelectionModel;
class QTableView;
class QTreeView;

namespace zn {

// Finding and selecting the rows or nodes that stand for given model objects, and reading back
// the selected objects. An object is found by equality with the index's ZNRepresentedObjectRole.
// Selections are of whole rows. Main thread only.

// Child indexes from the top level down to a node.
using NNIndexPath = QList<int>;

// Tree models (the tree controller's operations).
namespace NNTreeController {
// The first node in depth-first pre-order standing for object; nothing for an absent object.
std::optional<NNIndexPath> indexPathOfNodeContainingObject(const QAbstractItemModel& model, const QVariant& object);
// Every node standing for one of objects, in pre-order (a node before its descendants).
QList<NNIndexPath> indexPathsOfNodesContainingObjectsInArray(const QAbstractItemModel& model,
                                                             const QVariantList& objects);
// The same searches below one node whose path is nodePath.
std::optional<NNIndexPath> indexPathOfObjectInChildNodesContaining(const QAbstractItemModel& model,
                                                                   const QVariant& object, const QModelIndex& node,
                                                                   const NNIndexPath& nodePath);
QList<NNIndexPath> indexPathsOfObjectsInChildNodesContainingAnyOf(const QAbstractItemModel& model,
                                                                  const QVariantList& objects, const QModelIndex& node,
                                                                  const NNIndexPath& nodePath);
QModelIndex indexAtPath(const QAbstractItemModel& model, const NNIndexPath& path);
NNIndexPath indexPathOf(const QModelIndex& index);

// Makes the selection exactly the nodes of objects: the new nodes are added before the old
// ones are removed, so the selection never passes through empty while nodes stay selected.
void selectNodesContainingObjectsInArray(QItemSelectionModel& selection, const QVariantList& objects);
// The same for one object; an object without a node empties the selection.
void selectNodeContainingObject(QItemSelectionModel& selection, const QVariant& object);
// The selected nodes' objects in tree order; the first of them, or an invalid QVariant.
QVariantList currentlySelectedObjects(const QItemSelectionModel& selection);
QVariant currentlySelectedObject(const QItemSelectionModel& selection);
} // namespace NNTreeController

// Flat models (the array controller's operations).
namespace NNArrayController {
QVariant objectAtIndex(const QAbstractItemModel& model, int index); // invalid out of range
QVariant currentlySelectedObject(const QItemSelectionModel& selection); // at the lowest selected row
// Nothing (not an empty list) while no row is selected.
std::optional<QVariantList> currentlySelectedObjects(const QItemSelectionModel& selection);
// Selects the first row equal to object, or clears the selection when there is none.
void selectRowContainingObject(QItemSelectionModel& selection, const QVariant& object);
// Selects every row equal to object (an empty selection when none).
void selectRowsContainingObject(QItemSelectionModel& selection, const QVariant& object);
} // namespace NNArrayController

// Tree views (the outline view's operations).
namespace NNOutlineView {
// The first visible row whose node stands for object; -1 when absent.
int rowForNodeContaining(const QTreeView& view, const QVariant& object);
// Expands the node's ancestors, selects its row alone and scrolls it into view; an object
// without a node changes nothing.
void selectRowContainingObject(QTreeView& view, const QVariant& object);
} // namespace NNOutlineView

// node itself or its first descendant in pre-order standing for object.
QModelIndex NNFindTreeNodeContainingObject(const QVariant& object, const QModelIndex& node);
// The first match of that search started at each visible row in turn (so it finds nodes inside
// collapsed rows too).
QModelIndex NNFindTreeNodeContainingObjectInOutlineView(const QVariant& object, const QTreeView& view);
void NNExpandParentRows(QTreeView& view, const QModelIndex& node);
// Finds, expands and selects; writes the visible row (-1 when not found).
void NNSelectObjectRowInOutlineView(const QVariant& object, QTreeView& view, int* row);

// Table views: selects the rows at once, replacing the selection.
void NNTableViewSelectRowIndexesLater(QTableView& view, const QList<int>& rows);

} // namespace zn
