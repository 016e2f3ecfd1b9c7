#pragma once

// The object-graph targets' shared steps: reading a file with one store's reader, touching
// everything a reader let in, and checking that what was read writes back stably.

#include "Platform/ObjectGraph/ObjectContext.h"

#include <memory>

namespace zn::fuzz {

// The graph of a project file, read with the given store's reader as ObjectContext::open does
// once it has sniffed the format; null when the reader refuses the file.
std::unique_ptr<ObjectContext> readStore(const QString& path, StoreFormat format);

// Every attribute and relationship of every object by name, and each entity's exported
// dictionary, so values the readers let in pass through the model's own code.
void touchEveryObject(ObjectContext& context);

// A graph that was read must write again, read back, and write the same bytes the second time.
void checkRewriteIsStable(ObjectContext& context);

} // namespace zn::fuzz
