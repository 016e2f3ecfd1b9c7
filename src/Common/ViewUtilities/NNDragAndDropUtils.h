#pragma once

#include <QList>
#include <QModelIndex>
#include <QVariantMap>

#include <optional>

class QMimeData;

namespace zn {

// Drag-and-drop reordering of plain objects (rows held as QVariantMap, such as the note-detector
// rows of the tabular import): the objects themselves travel in the payload (as JSON), and the
// dropped ones get order values between their new neighbours.

// The payload of the objects at rows (ascending); false when no object was dragged.
bool NNDnDTableViewPrepareForDrag(const QList<QVariantMap>& objects, QList<int> rows, const QString& typeName,
                                  QMimeData* pasteboard);
// Move for a drop between rows (no parent) of a payload of typeName, else none.
Qt::DropAction NNDnDTableViewValidateDropToReorder(const QMimeData* info, const QString& typeName, int row,
                                                   const QModelIndex& parent);
// The collection with the dropped objects given order values for insertion at row among the
// others (sorted by orderKeyPath) and put in place of their equal members; the members that were
// not dragged keep their values. Nothing when the drop is refused.
std::optional<QList<QVariantMap>> NNDnDTableViewAcceptDropForReorder(const QMimeData* info, const QString& typeName,
                                                                     const QString& orderKeyPath, int row,
                                                                     const QModelIndex& parent,
                                                                     const QList<QVariantMap>& objects);

} // namespace zn
