#pragma once

#include "BackgroundTask/ZNBaseReadOnlyTask.h"
#include "Document/ZNProjectFixItem.h"

#include <vector>

namespace zn {

// Finds the lines of the script that need repair: filmed lines missing the spoken line of a
// project language, spoken lines whose words do not reach the end of their text, and words
// outside their text or with impossible timings. One item per line, sorted by start, then
// language. Read-only.
class ZNProjectValidationTask : public ZNBaseReadOnlyTask {
public:
    explicit ZNProjectValidationTask(ZNTaskDocument* document = nullptr);

    // Main thread, after a successful completion.
    const std::vector<ZNProjectFixItem>& fixItems() const { return m_fixItems; }
    double minDurationOfWord() const { return m_minDurationOfWord; }
    void setMinDurationOfWord(double seconds) { m_minDurationOfWord = seconds; }

protected:
    bool taskMain() override;

private:
    std::vector<ZNProjectFixItem> m_fixItems;
    double m_minDurationOfWord = 0.0016;
};

} // namespace zn
