#include "Models/ZNUndoManager.h"

#include "Models/ModelsLog.h"
#include "Platform/NotificationCenter.h"

namespace zn {

void ZNUndoManager::undo()
{
    qCInfo(lcModels, "Undo... %d", isUndoing() ? 1 : 0);
    if (canUndo())
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNUndoManagerWillUndoChangeNotification), this);
    UndoManager::undo();
    notifyChanges();
}

void ZNUndoManager::redo()
{
    qCInfo(lcModels, "Redo...");
    if (canRedo())
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNUndoManagerWillRedoChangeNotification), this);
    UndoManager::redo();
    notifyChanges();
}

void ZNUndoManager::notifyChanges()
{
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNRefreshUIByUndoRedoNotification), this);
}

} // namespace zn
