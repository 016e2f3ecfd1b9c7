/*
 * Runs the validator and then the loader over one change list; the items are loaded even when
 * validation fails, so a message can stand beside whatever items could be made.
 */
#include "SubtitleFormats/Conforming/ZNConformDataLoadTask.h"

#include "SubtitleFormats/Conforming/ZNConformDataLoaderForConformaliser.h"

namespace zn {

bool ZNConformDataLoadTask::taskMain()
{
    ObjectContext* context = childManagedObjectContext();
    if (!context || !m_validator || !m_loader)
        return false;
    m_valid = m_validator->validate();
    m_message = m_valid ? QString() : m_validator->validationResultMessage();
    m_items = m_loader->conformResultItemsInContext(*context);
    return true;
}

} // namespace zn
