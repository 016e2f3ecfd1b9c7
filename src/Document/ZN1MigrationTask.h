#pragma once

#include "BackgroundTask/ZNBaseTask.h"
#include "Document/ZN1Migrator.h"

#include <memory>

namespace zn {

// Migrates a first-generation project file into the document's project; the results of the
// migrator (the old movie) stay readable after the task.
class ZN1MigrationTask : public ZNBaseTask {
public:
    using ZNBaseTask::ZNBaseTask;

    QString sourceURL() const { return m_sourceURL; }
    void setSourceURL(const QString& path) { m_sourceURL = path; }
    ZN1Migrator* migrator() const { return m_migrator.get(); }
    // Handed to the migrator; called on the task's thread.
    void setPlayableCheck(ZN1Migrator::PlayableCheck check) { m_isPlayable = std::move(check); }

protected:
    bool taskMain() override;

private:
    QString m_sourceURL;
    std::unique_ptr<ZN1Migrator> m_migrator;
    ZN1Migrator::PlayableCheck m_isPlayable;
};

} // namespace zn
