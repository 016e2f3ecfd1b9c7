#pragma once

#include "Platform/ObjectGraph/UndoManager.h"

namespace zn {

inline constexpr const char* kZNRefreshUIByUndoRedoNotification = "refreshUIByUndoRedo";

// The document's undo manager: after every undo and redo it posts "refreshUIByUndoRedo",
// because an undo may change objects no view is observing.
class ZNUndoManager : public UndoManager {
public:
    void undo() override;
    void redo() override;
    void notifyChanges();
};

} // namespace zn
