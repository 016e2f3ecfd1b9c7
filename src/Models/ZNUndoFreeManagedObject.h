#pragma once

#include "Platform/ObjectGraph/ManagedObject.h"

namespace zn {

// An entity whose attribute changes never become undo steps: undo registration of its context
// is off around each change, and the change is announced to the context's observers at once.
// Relationship changes register undo as usual, so that undoing the deletion of an owner brings
// these objects back linked to it.
class ZNUndoFreeManagedObject : public ManagedObject {
public:
    void willChangeValue(const QString& key) override;
    void didChangeValue(const QString& key) override;
};

} // namespace zn
