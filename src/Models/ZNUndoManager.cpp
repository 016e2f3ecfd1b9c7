/*
 * The base class finishes the undo or redo before the refresh notification goes out, so observers
 * read the state it left behind.
 */
#include "Models/ZNUndoManager.h"

#include "Models/ModelsLog.h"
#include "Platform/NotificationCenter.h"

namespace zn {

void ZNUndoManager::undo()
{
    qCInfo(lcModels, "Undo... %d", isUndoing() ? 1 : 0);
    UndoManager::undo();
    notifyChanges();
}

void ZNUndoManager::redo()
{
    qCInfo(lcModels, "Redo...");
    UndoManager::redo();
    notifyChanges();
}

void ZNUndoManager::notifyChanges()
{
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNRefreshUIByUndoRedoNotification), this);
}

} // namespace zn
