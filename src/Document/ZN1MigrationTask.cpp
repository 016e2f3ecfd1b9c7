/*
 * Runs the migrator in the task's child context, keeps it for its results and passes its error on.
 */
#include "Document/ZN1MigrationTask.h"

namespace zn {

bool ZN1MigrationTask::taskMain()
{
    m_migrator = std::make_unique<ZN1Migrator>(childManagedObjectContext(), znDocument());
    m_migrator->setPlayableCheck(m_isPlayable);
    if (m_migrator->startMigrationProcessWithURL(m_sourceURL))
        return true;
    setLastError(m_migrator->lastError());
    return false;
}

} // namespace zn
