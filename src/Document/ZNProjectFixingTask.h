#pragma once

#include "BackgroundTask/ZNBaseTask.h"
#include "Document/ZNProjectFixItem.h"

#include <vector>

namespace zn {

// Repairs the lines a validation listed, in the order given; items whose line is gone are
// skipped. The repairs reach the document only when every item was handled.
class ZNProjectFixingTask : public ZNBaseTask {
public:
    explicit ZNProjectFixingTask(ZNTaskDocument* document = nullptr);

    const std::vector<ZNProjectFixItem>& sortedFixItems() const { return m_sortedFixItems; }
    void setSortedFixItems(std::vector<ZNProjectFixItem> items) { m_sortedFixItems = std::move(items); }

protected:
    bool taskMain() override;

private:
    std::vector<ZNProjectFixItem> m_sortedFixItems;
};

} // namespace zn
