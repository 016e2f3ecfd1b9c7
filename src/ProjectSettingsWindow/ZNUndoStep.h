#pragma once

#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/UndoManager.h"

#include <QString>

namespace zn {

// One named undo step of a context's undo manager for a scope, closed however the scope ends
// (nothing without an undo manager).
class ZNUndoStep {
public:
    ZNUndoStep(ObjectContext* context, const QString& name) : m_undo(context ? context->undoManager() : nullptr)
    {
        if (m_undo) {
            m_undo->beginUndoGrouping();
            m_undo->setActionName(name);
        }
    }
    ~ZNUndoStep()
    {
        if (m_undo)
            m_undo->endUndoGrouping();
    }
    ZNUndoStep(const ZNUndoStep&) = delete;
    ZNUndoStep& operator=(const ZNUndoStep&) = delete;

private:
    UndoManager* m_undo;
};

} // namespace zn
