#pragma once

#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/UndoManager.h"

#include <QString>

namespace zn {

// One named undo step for a scope: opened when made, named and closed when it goes, however
// the scope ends. Without a context or an undo manager it does nothing. A step made to keep
// an inner name leaves a name that code inside the scope gave it (a command that names what
// it did more closely than its caller can).
class ZNUndoStep {
public:
    enum class Naming { Replace, KeepInnerName };

    ZNUndoStep(ObjectContext* context, QString name, Naming naming = Naming::Replace)
        : m_undo(context ? context->undoManager() : nullptr), m_name(std::move(name)), m_naming(naming)
    {
        if (m_undo)
            m_undo->beginUndoGrouping();
    }
    ~ZNUndoStep()
    {
        if (!m_undo)
            return;
        if (m_naming == Naming::KeepInnerName)
            m_undo->nameOpenStepUnlessNamed(m_name);
        else
            m_undo->setActionName(m_name);
        m_undo->endUndoGrouping();
    }
    ZNUndoStep(const ZNUndoStep&) = delete;
    ZNUndoStep& operator=(const ZNUndoStep&) = delete;

private:
    UndoManager* m_undo;
    QString m_name;
    Naming m_naming;
};

} // namespace zn
