#pragma once

#include <QString>

namespace zn {

class ObjectContext;

// False in a task's copy made without the objects of that entity (see
// ObjectContext::createChildContext(const QStringList&)): an empty relationship to them there says
// nothing of the project, and must not be repaired.
bool contextHoldsEntity(const ObjectContext& context, const QString& entityName);

} // namespace zn
