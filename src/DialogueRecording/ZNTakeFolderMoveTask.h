#pragma once

#include "BackgroundTask/ZNBaseReadOnlyTask.h"
#include "DialogueRecording/ZNTakeFolderMove.h"
#include "Document/ZNDocumentStore.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace zn {

// The takes of a recording folder copied off the main thread behind the progress sheet with
// Cancel, for a Save As or for the new place Preferences keep recordings in: every file (or the
// names given) goes into a hidden folder beside the destination, which becomes part of the
// destination only when the copy is kept. Until then, and when cancelled or failed, the
// destination is as it was; a name already there keeps its file.
class ZNTakeFolderMoveTask : public ZNBaseReadOnlyTask {
public:
    ZNTakeFolderMoveTask(ZNTaskDocument* document, QString from, QString to, std::optional<QStringList> names = {});
    ~ZNTakeFolderMoveTask() override;

    // Copies the adopted takes into their folder in the background; ended runs on the main thread
    // with true once they are in it, false when they were left where they were (cancelled, or
    // failed, which is said). The sheet goes on window when given (none: the document's). Answers
    // the task, running.
    static std::shared_ptr<ZNTakeFolderMoveTask> adopt(ZNTaskDocument* document, const ZNTakeAdoption& adoption,
                                                       QWidget* window, std::function<void(bool landed)> ended);

    bool taskMain() override;

    // Main thread, after the completion: the copies, handed over to land or to be dropped. move:
    // once landed, the originals go (an untitled project's first save).
    std::unique_ptr<ZNDocumentStore::FileMovePreparation> takeCopies(bool move = false);

protected:
    bool readSnapshot(ObjectContext&) override { return true; }

private:
    QString m_from;
    QString m_to;
    std::optional<QStringList> m_names;
    QString m_staging;
};

} // namespace zn
