#pragma once

#include <QItemSelectionModel>
#include <QVariantList>

namespace zn {

// The selection of a tree that flags its own programmatic changes: a masked replacement first
// empties the selection while isSelecting() answers true, then selects the new nodes with it
// false, so observers that skip changes made while selecting see exactly one change.
class ZNSelectableTreeController : public QItemSelectionModel {
    Q_OBJECT
public:
    explicit ZNSelectableTreeController(QAbstractItemModel* model = nullptr, QObject* parent = nullptr);

    bool isSelecting() const { return m_selecting; }
    void setSelecting(bool selecting) { m_selecting = selecting; }

    void selectNodesContainingObjectsInArrayWithSelectionMasking(const QVariantList& objects);
    void selectNodeContainingObjectWithSelectionMasking(const QVariant& object);

private:
    void replaceWithMasking(const QModelIndexList& nodes);

    bool m_selecting = false;
};

} // namespace zn
