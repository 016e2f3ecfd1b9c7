/*
 * Replaces a tree's selection so that observers checking isSelecting() can ignore the empty moment
 * in between. Both public methods look up the objects' paths, turn them into indexes and hand
 * these to replaceWithMasking. Without a model or a match the list is empty, and the selection
 * ends up cleared.
 */
#include "Common/ViewUtilities/ZNSelectableTreeController.h"

#include "Common/ViewUtilities/NNSelectionHelpers.h"

#include <algorithm>

namespace zn {

ZNSelectableTreeController::ZNSelectableTreeController(QAbstractItemModel* model, QObject* parent)
    : QItemSelectionModel(model, parent)
{
}

void ZNSelectableTreeController::selectNodesContainingObjectsInArrayWithSelectionMasking(const QVariantList& objects)
{
    QModelIndexList nodes;
    if (model()) {
        for (const NNIndexPath& path : NNTreeController::indexPathsOfNodesContainingObjectsInArray(*model(), objects))
            nodes.append(NNTreeController::indexAtPath(*model(), path));
    }
    replaceWithMasking(nodes);
}

void ZNSelectableTreeController::selectNodeContainingObjectWithSelectionMasking(const QVariant& object)
{
    QModelIndexList nodes;
    if (model()) {
        if (auto path = NNTreeController::indexPathOfNodeContainingObject(*model(), object))
            nodes.append(NNTreeController::indexAtPath(*model(), *path));
    }
    replaceWithMasking(nodes);
}

void ZNSelectableTreeController::replaceWithMasking(const QModelIndexList& nodes)
{
    if (nodes.isEmpty() && !hasSelection())
        return;
    if (nodes.isEmpty()) {
        // Here the clearing is the final result, so it must be reported unmasked or observers
        // would miss it.
        m_selecting = false;
        clearSelection();
        return;
    }
    m_selecting = true;
    clearSelection();
    m_selecting = false;
    QItemSelection selection;
    for (const QModelIndex& node : nodes) {
        // Each range runs from the first to the last column, so the whole row is selected; with
        // three columns that is 0 to 2.
        const int lastColumn = std::max(0, model()->columnCount(node.parent()) - 1);
        selection.select(node.siblingAtColumn(0), node.siblingAtColumn(lastColumn));
    }
    // One call for all rows gives one change signal, and plain Select is enough because the
    // selection is already empty.
    select(selection, QItemSelectionModel::Select);
}

} // namespace zn
