#pragma once

#include "Platform/ObjectGraph/ManagedObject.h"

#include <QModelIndex>
#include <QStringList>

#include <functional>
#include <optional>

class QAbstractItemModel;
class QMimeData;

namespace zn {

class ObjectContext;

// Ordering of managed objects that carry a numeric order attribute, and drag-and-drop
// reordering of them in flat lists and trees. A drag carries no objects, only the URIs of their
// ids, under a MIME format the caller names after the entity; a drop resolves them in a context
// and gives the dropped objects order values between their new neighbours, so no other object
// is renumbered. Models answer ZNRepresentedObjectRole with the row's ManagedObject*.
// Main thread only.

// ceil(highest order) + 1 over all objects of the entity; 0 when there is none (or no entity
// or key is named).
double NNCDGetRecommendedOrderValueForAppending(const QString& entityName, const QString& orderKey,
                                                ObjectContext* context);
// The same over the objects whose parentKey relationship is empty.
double NNCDGetRecommendedOrderValueForAppendingRoot(const QString& entityName, const QString& orderKey,
                                                    const QString& parentKey, ObjectContext* context);
// The to-many relationship at keyPath as a list sorted by sortKey (unsorted without a key or
// with one member); nothing when the object is missing or the key path is no to-many.
std::optional<ObjectList> NNCDGetSortedArrayFromRelationship(const ManagedObject* object, const QString& keyPath,
                                                             const QString& sortKey, bool ascending);
// Order of the last object of that sorted list + 1; 1 when the list is empty.
double NNCDGetLastOrderValueFromRelationship(const ManagedObject* object, const QString& keyPath,
                                             const QString& orderKey, bool ascending);

// The payload: a URI list (RFC 2483 text/uri-list form: one URI per CRLF-ended line).
QByteArray NNCDEncodeURIList(const QStringList& uris);
QStringList NNCDDecodeURIList(const QByteArray& data);

ManagedObject* NNCDGetManagedObjectFromURI(const QString& uri, ObjectContext* context);
// The resolved objects in payload order; URIs of objects that are gone are skipped.
ObjectList NNCDGetManagedObjectsFromPasteboard(const QMimeData* pasteboard, const QString& typeName,
                                               ObjectContext* context);
// The objects of every type in turn, concatenated.
ObjectList NNCDDnDInfoGetManagedObjectsWithTypes(const QMimeData* info, const QStringList& typeNames,
                                                 ObjectContext* context);

// Flat lists. A drop between rows has row >= 0 (or -1 past the end) and no parent; a drop
// onto a row comes with that row as parent, and is refused.
bool NNCDDnDTableViewPrepareForDrag(const ObjectList& arrangedObjects, QList<int> rows, const QString& typeName,
                                    QMimeData* pasteboard);
Qt::DropAction NNCDDnDTableViewValidateDropToReorder(const QMimeData* info, const QString& typeName, int row,
                                                     const QModelIndex& parent);
// Gives the dropped objects order values for insertion at row among arrangedObjects (sorted by
// the order), then calls rearrangeObjects. False when the drop is refused.
bool NNCDDnDTableViewAcceptDropForReorder(const QMimeData* info, const QString& typeName, const QString& orderKeyPath,
                                          int row, const QModelIndex& parent, const ObjectList& arrangedObjects,
                                          ObjectContext* context, const std::function<void()>& rearrangeObjects);

// What tree nodes may hold. Entity classes that appear in reorderable trees implement it.
class NNDraggableNode {
public:
    virtual ~NNDraggableNode() = default;
    virtual bool shouldAcceptAsChild(const ManagedObject* object) const = 0;
    virtual bool canBecomeTopLevel() const = 0;
};

// Trees. Items whose index answers no managed object are skipped.
bool NNCDDnDOutlineViewPrepareForDrag(const QModelIndexList& items, const QString& typeName, QMimeData* pasteboard);
// No object may be dropped into itself or a descendant; the parent must accept one of them as
// child, or (at the top level, proposedParent invalid) one must be able to be top level.
Qt::DropAction NNCDDnDOutlineViewValidateDropToReorder(const QMimeData* info, const QString& typeName,
                                                       const QModelIndex& proposedParent, ObjectContext* context);
// Sets parentKey of each dropped object to the parent item's object (none at the top level) and
// gives it an order value for insertion at childIndex among the parent's children in model.
bool NNCDDnDOutlineViewAcceptDropToReorderWithManagedObjectContext(
    const QMimeData* info, const QString& typeName, const QString& orderKeyPath, const QModelIndex& parentItem,
    int childIndex, const QString& parentKey, const QAbstractItemModel& model, ObjectContext* context,
    const std::function<void()>& rearrangeObjects);
// The same with the context of the parent item's object, else treeContext (may be null: then the
// drop is refused with a log line).
bool NNCDDnDOutlineViewAcceptDropToReorder(const QMimeData* info, const QString& typeName, const QString& orderKeyPath,
                                           const QModelIndex& parentItem, int childIndex, const QString& parentKey,
                                           const QAbstractItemModel& model, ObjectContext* treeContext,
                                           const std::function<void()>& rearrangeObjects);

} // namespace zn
