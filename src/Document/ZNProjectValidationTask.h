#pragma once

#include "BackgroundTask/ZNBaseReadOnlyTask.h"
#include "Document/ZNProjectFixItem.h"

#include <memory>
#include <vector>

namespace zn {

struct ZNValidationSnapshot;

// Finds the lines of the script that need repair: filmed lines missing the spoken line of a
// project language, spoken lines whose words do not reach the end of their text, and words
// outside their text or with impossible timings. One item per line, sorted by start, then
// language. Read-only.
class ZNProjectValidationTask : public ZNBaseReadOnlyTask {
public:
    explicit ZNProjectValidationTask(ZNTaskDocument* document = nullptr);
    ~ZNProjectValidationTask() override;

    // Main thread, after a successful completion.
    const std::vector<ZNProjectFixItem>& fixItems() const { return m_fixItems; }
    double minDurationOfWord() const { return m_minDurationOfWord; }
    void setMinDurationOfWord(double seconds) { m_minDurationOfWord = seconds; }

protected:
    bool readSnapshot(ObjectContext& main) override;
    bool taskMain() override;

private:
    std::unique_ptr<ZNValidationSnapshot> m_snapshot;
    std::vector<ZNProjectFixItem> m_fixItems;
    double m_minDurationOfWord = 0.0016;
};

} // namespace zn
