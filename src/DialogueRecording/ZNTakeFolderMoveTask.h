#pragma once

#include "BackgroundTask/ZNBaseReadOnlyTask.h"
#include "Document/ZNDocumentStore.h"

#include <QString>

namespace zn {

// The takes of a recording folder copied for a Save As, off the main thread behind the progress
// sheet with Cancel: every file goes into a hidden folder beside the destination, which becomes
// part of the destination only when the project file is written (keep()). Until then, and when
// cancelled or failed, the destination is as it was; a name already there keeps its file.
class ZNTakeFolderMoveTask : public ZNBaseReadOnlyTask {
public:
    ZNTakeFolderMoveTask(ZNTaskDocument* document, QString from, QString to);
    ~ZNTakeFolderMoveTask() override;

    bool taskMain() override;

    // Main thread, after the completion: the copies, handed over to land or to be dropped.
    std::unique_ptr<ZNDocumentStore::FileMovePreparation> takeCopies();

protected:
    bool readSnapshot(ObjectContext&) override { return true; }

private:
    QString m_from;
    QString m_to;
    QString m_staging;
};

} // namespace zn
