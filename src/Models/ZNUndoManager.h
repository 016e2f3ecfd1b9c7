#pragma once

#include "Platform/ObjectGraph/UndoManager.h"

namespace zn {

inline constexpr const char* kZNRefreshUIByUndoRedoNotification = "refreshUIByUndoRedo";
// Posted (sender: the undo manager) just before an undo or redo runs, while the state it
// changes can still be read; every undo manager posts them.
inline constexpr const char* kZNUndoManagerWillUndoChangeNotification = kUndoManagerWillUndoChangeNotification;
inline constexpr const char* kZNUndoManagerWillRedoChangeNotification = kUndoManagerWillRedoChangeNotification;

// The document's undo manager: after every undo and redo it posts "refreshUIByUndoRedo",
// because an undo may change objects no view is observing.
class ZNUndoManager : public UndoManager {
public:
    void undo() override;
    void redo() override;
    void notifyChanges();
};

} // namespace zn
