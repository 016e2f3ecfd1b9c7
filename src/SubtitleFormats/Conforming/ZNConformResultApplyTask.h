#pragma once

#include "BackgroundTask/ZNBaseTask.h"
#include "SubtitleFormats/Conforming/ZNConformResultItem.h"

#include <vector>

namespace zn {

// Carries out the reviewed actions: lines and markers dropped or moved, found again by their
// identifiers in the task's own copy of the project. The copy is handed back as one change, so
// one undo takes the whole conforming back.
class ZNConformResultApplyTask : public ZNBaseTask {
public:
    using ZNBaseTask::ZNBaseTask;

    void setConformResultItems(std::vector<ZNConformResultItem> items) { m_conformResultItems = std::move(items); }
    const std::vector<ZNConformResultItem>& conformResultItems() const { return m_conformResultItems; }
    bool taskMain() override;

private:
    std::vector<ZNConformResultItem> m_conformResultItems;
};
} // namespace zn
