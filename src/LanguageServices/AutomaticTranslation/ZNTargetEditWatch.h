#pragma once

#include "Platform/NotificationCenter.h"
#include "Platform/ObjectGraph/ObjectId.h"

#include <QHash>
#include <QString>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace zn {

class ObjectContext;
class ManagedObject;

// Which filmed lines' target texts the user changed in the document while a translation ran on
// its copy: the run's results must not overwrite them.
class ZNTargetEditWatch {
public:
    // Main thread, as the task's copy is made: watches the target spoken line (in the language
    // of targetCode) of each filmed line in the document's context.
    ZNTargetEditWatch(ObjectContext& main, const std::vector<ObjectId>& filmedLineIDs, const QString& targetCode);
    ~ZNTargetEditWatch();
    ZNTargetEditWatch(const ZNTargetEditWatch&) = delete;
    ZNTargetEditWatch& operator=(const ZNTargetEditWatch&) = delete;

    // Any thread. Ends the watch and answers the filmed lines edited until then; a change
    // announced later is the run's own (its results arriving) or comes after them.
    std::vector<ObjectId> close();
    // Main thread, announced or not, as the run's results are about to be taken in: those of the
    // given filmed lines whose target text is no longer the one the run started from (or last
    // answered here), with their text now.
    std::vector<std::pair<ObjectId, QString>> changedNow(ObjectContext& main, const std::vector<ObjectId>& filmedLines);

private:
    struct State {
        std::mutex lock;
        bool closed = false;
        std::vector<ObjectId> edited;
        // Main thread: the watched spoken lines, with their filmed line and the text they had.
        struct Watched {
            ObjectId filmedLine;
            ObjectId spokenLine;
            QString text;
        };
        QHash<const ManagedObject*, Watched> watched;
    };
    std::shared_ptr<State> m_state;
    ScopedObserver m_observer;
};

} // namespace zn
