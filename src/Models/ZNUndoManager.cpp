#include "Models/ZNUndoManager.h"

#include "Platform/NotificationCenter.h"

#include <QLoggingCategory>

namespace zn {

Q_LOGGING_CATEGORY(lcModelsUndo, "zn.models.undo")

void ZNUndoManager::undo()
{
    qCInfo(lcModelsUndo, "Undo... %d", isUndoing() ? 1 : 0);
    UndoManager::undo();
    notifyChanges();
}

void ZNUndoManager::redo()
{
    qCInfo(lcModelsUndo, "Redo...");
    UndoManager::redo();
    notifyChanges();
}

void ZNUndoManager::notifyChanges()
{
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNRefreshUIByUndoRedoNotification), this);
}

} // namespace zn
