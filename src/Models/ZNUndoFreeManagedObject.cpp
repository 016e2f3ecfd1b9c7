/*
 * Each attribute change is bracketed by a matched pair: registration goes off in willChangeValue
 * and on again in didChangeValue, so the two calls must stay balanced.
 */
#include "Models/ZNUndoFreeManagedObject.h"

#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/UndoManager.h"

namespace zn {

namespace {

UndoManager* undoManagerForAttribute(const ManagedObject& object, const QString& key)
{
    if (!object.context() || !object.entity().attribute(key))
        return nullptr;
    return object.context()->undoManager();
}

} // namespace

void ZNUndoFreeManagedObject::willChangeValue(const QString& key)
{
    if (UndoManager* undo = undoManagerForAttribute(*this, key))
        undo->disableUndoRegistration();
    ManagedObject::willChangeValue(key);
}

void ZNUndoFreeManagedObject::didChangeValue(const QString& key)
{
    ManagedObject::didChangeValue(key);
    if (UndoManager* undo = undoManagerForAttribute(*this, key)) {
        // Pending changes are processed while registration is still off; once it is on, they could
        // become undo steps.
        context()->processPendingChanges();
        undo->enableUndoRegistration();
    }
}

} // namespace zn
