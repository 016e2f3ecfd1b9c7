#pragma once

#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/UndoManager.h"

#include <QString>

namespace zn {

// One named undo step for a scope: opened when made, named and closed when it goes, however
// the scope ends. Without a context or an undo manager it does nothing.
class ZNUndoStep {
public:
    ZNUndoStep(ObjectContext* context, QString name)
        : m_undo(context ? context->undoManager() : nullptr), m_name(std::move(name))
    {
        if (m_undo)
            m_undo->beginUndoGrouping();
    }
    ~ZNUndoStep()
    {
        if (!m_undo)
            return;
        m_undo->setActionName(m_name);
        m_undo->endUndoGrouping();
    }
    ZNUndoStep(const ZNUndoStep&) = delete;
    ZNUndoStep& operator=(const ZNUndoStep&) = delete;

private:
    UndoManager* m_undo;
    QString m_name;
};

} // namespace zn
