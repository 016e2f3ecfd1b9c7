#pragma once

#include <QString>

namespace zn {

class ObjectContext;

// A child context's: the name of the undo step its saves make in its parent ("Import Dub
// Blocks"); without one the step is nameless.
void setMergeUndoName(ObjectContext& child, const QString& name);

} // namespace zn
