/*
 * Supports ordered object lists in item views: order values for appending, sorted relationships,
 * and drag and drop reordering. A drag writes object URIs into the mime data under a type name;
 * validation and acceptance read them back and resolve them through an ObjectContext. Accepting a
 * drop collects the siblings' current order values, asks NNOrder for values at the drop position,
 * writes those to the dropped objects and then calls rearrangeObjects. Only the dropped objects
 * change, so the siblings are not renumbered.
 */
#include "Common/ViewUtilities/NNCoreDataHelper.h"

#include "Common/CommonLog.h"
#include "Common/Utilities/NNOrder.h"
#include "Common/ViewUtilities/ZNItemRoles.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <QAbstractItemModel>
#include <QDebug>
#include <QMimeData>

#include <algorithm>
#include <cmath>

namespace zn {

namespace {

// Sorts descending and fetches one object, so the store yields the highest order without loading
// the rest. Rounding up before adding 1 gives whole numbers: 3.2 becomes 5. Missing arguments, no
// match or a value that does not convert to a number give 0.
double highestOrder(const QString& entityName, const QString& orderKey, ObjectContext* context,
                    const std::function<bool(const ManagedObject&)>& predicate)
{
    if (entityName.isEmpty() || orderKey.isEmpty() || !context)
        return 0;
    FetchRequest request;
    request.entityName = entityName;
    request.predicate = predicate;
    request.sortDescriptors = {SortDescriptor{orderKey, false, {}}};
    request.fetchLimit = 1;
    const std::vector<ManagedObject*> found = context->fetch(request);
    if (found.empty())
        return 0;
    bool ok = false;
    const double order = found.front()->value(orderKey).toDouble(&ok);
    return ok ? std::ceil(order) + 1.0 : 0;
}

// Absent values sort first, as the object graph's own sorts do.
bool lessThan(const QVariant& a, const QVariant& b)
{
    if (!a.isValid() || !b.isValid())
        return !a.isValid() && b.isValid();
    // Values that cannot be compared are less in neither direction, so the sort treats them as
    // equal.
    return QVariant::compare(a, b) == QPartialOrdering::Less;
}

// An invalid index, which stands for the root, gives null; callers rely on that to recognise a
// top-level drop.
ManagedObject* objectAt(const QModelIndex& index)
{
    return index.isValid() ? index.data(ZNRepresentedObjectRole).value<ManagedObject*>() : nullptr;
}

double orderOf(const ManagedObject* object, const QString& orderKeyPath)
{
    return object ? object->value(orderKeyPath).toDouble() : 0.0;
}

void assignOrders(const ObjectList& objects, const QList<double>& values, const QString& orderKeyPath)
{
    // Stops at the shorter of the two lists, so neither is read past its end.
    for (qsizetype i = 0; i < objects.size() && i < values.size(); ++i)
        objects[i]->setValue(orderKeyPath, values[i]);
}

// The objects of the drop when every rule for a drop under parent holds.
std::optional<ObjectList> droppableObjects(const QMimeData* info, const QString& typeName, const QModelIndex& parent,
                                           ObjectContext* context)
{
    if (!info || !info->hasFormat(typeName))
        return std::nullopt;
    const ObjectList dropped = NNCDGetManagedObjectsFromPasteboard(info, typeName, context);
    if (parent.isValid()) {
        // Starts at parent itself, so dropping an object onto itself is refused as well as
        // dropping it anywhere below.
        for (QModelIndex i = parent; i.isValid(); i = i.parent()) {
            ManagedObject* ancestor = objectAt(i);
            if (ancestor && dropped.contains(ancestor))
                return std::nullopt; // into itself or its own descendant
        }
        // The cast also gives null when the index carries no object, which refuses the drop.
        const auto* node = dynamic_cast<const NNDraggableNode*>(objectAt(parent));
        if (!node)
            return std::nullopt;
        // One acceptable object is enough to let the whole list through. An empty list is refused
        // here, since none_of is true for it, and in the top-level branch, since any_of is false.
        if (std::none_of(dropped.begin(), dropped.end(),
                         [node](ManagedObject* o) { return node->shouldAcceptAsChild(o); }))
            return std::nullopt;
    } else {
        const bool anyTopLevel = std::any_of(dropped.begin(), dropped.end(), [](ManagedObject* o) {
            const auto* node = dynamic_cast<const NNDraggableNode*>(o);
            return node && node->canBecomeTopLevel();
        });
        if (!anyTopLevel)
            return std::nullopt;
    }
    return dropped;
}

} // namespace

double NNCDGetRecommendedOrderValueForAppending(const QString& entityName, const QString& orderKey,
                                                ObjectContext* context)
{
    return highestOrder(entityName, orderKey, context, {});
}

// Restricts the search to objects whose parentKey holds no object, so top-level items are numbered
// apart from nested ones.
double NNCDGetRecommendedOrderValueForAppendingRoot(const QString& entityName, const QString& orderKey,
                                                    const QString& parentKey, ObjectContext* context)
{
    return highestOrder(entityName, orderKey, context,
                        [parentKey](const ManagedObject& o) { return !o.value(parentKey).value<ManagedObject*>(); });
}

// Gives nullopt when there is no object or key path, or the value is not an ObjectList, which
// keeps that case distinct from an empty relationship. Without a sort key the members come back in
// their stored order.
std::optional<ObjectList> NNCDGetSortedArrayFromRelationship(const ManagedObject* object, const QString& keyPath,
                                                             const QString& sortKey, bool ascending)
{
    if (!object || keyPath.isEmpty())
        return std::nullopt;
    const QVariant value = object->value(keyPath);
    if (value.metaType() != QMetaType::fromType<ObjectList>())
        return std::nullopt;
    ObjectList members = value.value<ObjectList>();
    if (sortKey.isEmpty() || members.size() <= 1)
        return members;
    std::stable_sort(members.begin(), members.end(), [&](ManagedObject* a, ManagedObject* b) {
        const QVariant va = a->value(sortKey);
        const QVariant vb = b->value(sortKey);
        // Descending order swaps the arguments instead of negating the result, because a negated
        // comparison would call equal values less than each other and break the sort's
        // precondition. Absent values therefore come last when descending.
        return ascending ? lessThan(va, vb) : lessThan(vb, va);
    });
    return members;
}

// Adds 1 to the order of the last member in the requested direction. An unreadable or empty
// relationship gives 1, the same start as NNOrderGetLastOrderValueForInsert.
double NNCDGetLastOrderValueFromRelationship(const ManagedObject* object, const QString& keyPath,
                                             const QString& orderKey, bool ascending)
{
    const std::optional<ObjectList> sorted = NNCDGetSortedArrayFromRelationship(object, keyPath, orderKey, ascending);
    if (!sorted || sorted->isEmpty())
        return 1.0;
    return sorted->last()->value(orderKey).toDouble() + 1.0;
}

// Ends each URI, the last included, with CR LF, as the text/uri-list format does;
// NNCDDecodeURIList reads it back.
QByteArray NNCDEncodeURIList(const QStringList& uris)
{
    QByteArray data;
    for (const QString& uri : uris)
        data += uri.toUtf8() + "\r\n";
    return data;
}

QStringList NNCDDecodeURIList(const QByteArray& data)
{
    QStringList uris;
    for (const QByteArray& line : data.split('\n')) {
        // Splitting at the line feed leaves the carriage return, which trimming removes. The empty
        // piece after the final line end and comment lines starting with # are skipped.
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.isEmpty() && !trimmed.startsWith('#'))
            uris.append(QString::fromUtf8(trimmed));
    }
    return uris;
}

ManagedObject* NNCDGetManagedObjectFromURI(const QString& uri, ObjectContext* context)
{
    return context ? context->objectForURI(uri) : nullptr;
}

ObjectList NNCDGetManagedObjectsFromPasteboard(const QMimeData* pasteboard, const QString& typeName,
                                               ObjectContext* context)
{
    ObjectList objects;
    if (!pasteboard || !pasteboard->hasFormat(typeName))
        return objects;
    for (const QString& uri : NNCDDecodeURIList(pasteboard->data(typeName))) {
        // URIs that do not resolve are skipped, so the result can be shorter than the list that
        // was dragged. A null context resolves nothing and gives an empty list.
        if (ManagedObject* o = NNCDGetManagedObjectFromURI(uri, context))
            objects.append(o);
    }
    return objects;
}

ObjectList NNCDDnDInfoGetManagedObjectsWithTypes(const QMimeData* info, const QStringList& typeNames,
                                                 ObjectContext* context)
{
    ObjectList objects;
    // Results follow the order of typeNames; an object present under two types appears twice.
    for (const QString& type : typeNames)
        objects += NNCDGetManagedObjectsFromPasteboard(info, type, context);
    return objects;
}

bool NNCDDnDTableViewPrepareForDrag(const ObjectList& arrangedObjects, QList<int> rows, const QString& typeName,
                                    QMimeData* pasteboard)
{
    if (!pasteboard || typeName.isEmpty())
        return false;
    // Sorting makes the drag carry objects in table order rather than selection order, and
    // removing duplicates keeps a row selected through several cells from being written twice. The
    // list is passed by value, so the caller's copy is untouched.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QStringList uris;
    for (int row : rows) {
        // Rows out of range or without an object are dropped silently; even an empty list is still
        // stored and reported as success.
        if (row >= 0 && row < arrangedObjects.size() && arrangedObjects[row])
            uris.append(arrangedObjects[row]->objectId().uriRepresentation());
    }
    pasteboard->setData(typeName, NNCDEncodeURIList(uris));
    return true;
}

Qt::DropAction NNCDDnDTableViewValidateDropToReorder(const QMimeData* info, const QString& typeName, int,
                                                     const QModelIndex& parent)
{
    // A valid parent means a drop onto a row rather than between rows, and a flat table takes none
    // of those.
    if (parent.isValid() || !info || !info->hasFormat(typeName))
        return Qt::IgnoreAction;
    return Qt::MoveAction;
}

bool NNCDDnDTableViewAcceptDropForReorder(const QMimeData* info, const QString& typeName, const QString& orderKeyPath,
                                          int row, const QModelIndex& parent, const ObjectList& arrangedObjects,
                                          ObjectContext* context, const std::function<void()>& rearrangeObjects)
{
    if (NNCDDnDTableViewValidateDropToReorder(info, typeName, row, parent) != Qt::MoveAction)
        return false;
    const ObjectList objects = NNCDGetManagedObjectsFromPasteboard(info, typeName, context);
    std::vector<double> siblings;
    siblings.reserve(std::size_t(arrangedObjects.size()));
    // The siblings include the dragged objects at their old positions, so that row, which counts
    // all rows, indexes this list correctly.
    for (ManagedObject* o : arrangedObjects)
        siblings.push_back(orderOf(o, orderKeyPath));
    // A negative row means no particular position and appends. With orders 1, 2, 3 and row 1, a
    // single dropped object gets 1.5.
    const int index = row < 0 ? int(arrangedObjects.size()) : row;
    const QList<double> values = NNOrderGetOrderValuesForInsert(siblings, index, objects.size());
    assignOrders(objects, values, orderKeyPath);
    QStringList texts;
    for (double v : values)
        texts.append(QString::number(v));
    qCDebug(lcCommon).noquote()
        << QStringLiteral("%1: %2 objects, %3").arg(index).arg(objects.size()).arg(texts.join(u", "));
    // Runs after the new orders are set, so a resort done here sees them.
    if (rearrangeObjects)
        rearrangeObjects();
    return true;
}

bool NNCDDnDOutlineViewPrepareForDrag(const QModelIndexList& items, const QString& typeName, QMimeData* pasteboard)
{
    if (!pasteboard || typeName.isEmpty())
        return false;
    QStringList uris;
    // Objects are written in the order of items, without sorting; indexes that carry no object are
    // skipped.
    for (const QModelIndex& item : items) {
        if (ManagedObject* o = objectAt(item))
            uris.append(o->objectId().uriRepresentation());
    }
    pasteboard->setData(typeName, NNCDEncodeURIList(uris));
    return true;
}

Qt::DropAction NNCDDnDOutlineViewValidateDropToReorder(const QMimeData* info, const QString& typeName,
                                                       const QModelIndex& proposedParent, ObjectContext* context)
{
    // Uses the same check as the accepting function, so a drop shown as allowed is judged by the
    // same rules when it is released.
    return droppableObjects(info, typeName, proposedParent, context) ? Qt::MoveAction : Qt::IgnoreAction;
}

bool NNCDDnDOutlineViewAcceptDropToReorderWithManagedObjectContext(
    const QMimeData* info, const QString& typeName, const QString& orderKeyPath, const QModelIndex& parentItem,
    int childIndex, const QString& parentKey, const QAbstractItemModel& model, ObjectContext* context,
    const std::function<void()>& rearrangeObjects)
{
    // The rules are checked again before anything is changed, so a refused drop leaves every
    // object as it was.
    const std::optional<ObjectList> dropped = droppableObjects(info, typeName, parentItem, context);
    if (!dropped)
        return false;
    std::vector<double> siblings;
    const int children = model.rowCount(parentItem);
    siblings.reserve(std::size_t(std::max(children, 0)));
    // Sibling orders are read before any parent is reassigned, because changing parents could
    // alter the rows of the model.
    for (int i = 0; i < children; ++i)
        siblings.push_back(orderOf(objectAt(model.index(i, 0, parentItem)), orderKeyPath));
    // A childIndex below 1, negative ones included, places the objects before the first child.
    // Since the dropped list is not empty here, there is exactly one value for each object.
    const QList<double> values = NNOrderGetOrderValuesForInsert(siblings, childIndex, dropped->size());
    ManagedObject* parentObject = objectAt(parentItem);
    for (qsizetype i = 0; i < dropped->size(); ++i) {
        ManagedObject* o = (*dropped)[i];
        // A drop at the root has no parent object, and the invalid QVariant clears the
        // relationship.
        o->setValue(parentKey, parentObject ? QVariant::fromValue(parentObject) : QVariant());
        o->setValue(orderKeyPath, values[i]);
    }
    if (rearrangeObjects)
        rearrangeObjects();
    return true;
}

bool NNCDDnDOutlineViewAcceptDropToReorder(const QMimeData* info, const QString& typeName, const QString& orderKeyPath,
                                           const QModelIndex& parentItem, int childIndex, const QString& parentKey,
                                           const QAbstractItemModel& model, ObjectContext* treeContext,
                                           const std::function<void()>& rearrangeObjects)
{
    ObjectContext* context = treeContext;
    // The parent's own context takes precedence over treeContext, so the dropped URIs resolve in
    // the context that holds their new parent. A top-level drop has no parent object and uses
    // treeContext.
    if (ManagedObject* parentObject = objectAt(parentItem); parentObject && parentObject->context())
        context = parentObject->context();
    if (!context) {
        qCWarning(lcCommon, "treeController doesn't have managedObjectContext. Use "
                            "NNCDDnDOutlineViewAcceptDropToReorderWithManagedObjectContext() instead!");
        return false;
    }
    return NNCDDnDOutlineViewAcceptDropToReorderWithManagedObjectContext(
        info, typeName, orderKeyPath, parentItem, childIndex, parentKey, model, context, rearrangeObjects);
}

} // namespace zn
