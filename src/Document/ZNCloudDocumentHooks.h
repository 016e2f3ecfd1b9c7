#pragma once

#include "Document/Document.h"
#include "Platform/PartRegistry.h"

#include <functional>

namespace zn {

// What the cloud client adds to every document's hooks (log-in state, the automatic
// synchronisation, the bookkeeping after a download), when the application has one.
inline constexpr PartKey<std::function<void(Document&, Document::Hooks&)>> kZNCloudDocumentHooks{"cloudDocumentHooks"};

} // namespace zn
