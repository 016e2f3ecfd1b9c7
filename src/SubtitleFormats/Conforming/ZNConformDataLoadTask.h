#pragma once

#include "BackgroundTask/ZNBaseReadOnlyTask.h"
#include "SubtitleFormats/Conforming/ZNConformResultItem.h"

#include <memory>
#include <vector>

namespace zn {

class ZNConformDataLoader;
class ZNConformDataValidator;

// Validates a change list and makes its items on a copy of the project, off the main thread.
class ZNConformDataLoadTask : public ZNBaseReadOnlyTask {
public:
    using ZNBaseReadOnlyTask::ZNBaseReadOnlyTask;

    void setValidator(std::shared_ptr<ZNConformDataValidator> validator) { m_validator = std::move(validator); }
    void setDataLoader(std::shared_ptr<ZNConformDataLoader> loader) { m_loader = std::move(loader); }
    bool taskMain() override;

    // After the task: whether the rows passed, the validator's message, the items.
    bool valid() const { return m_valid; }
    const QString& validationResultMessage() const { return m_message; }
    std::vector<ZNConformResultItem> takeItems() { return std::move(m_items); }

private:
    std::shared_ptr<ZNConformDataValidator> m_validator;
    std::shared_ptr<ZNConformDataLoader> m_loader;
    bool m_valid = false;
    QString m_message;
    std::vector<ZNConformResultItem> m_items;
};

} // namespace zn
