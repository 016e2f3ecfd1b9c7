#pragma once

#include <QString>

#include <optional>
#include <unordered_set>
#include <vector>

namespace zn {

class ZNOverlayTextLine;

// A ten-second bucket of the band's live lines (worker thread only).
class ZNOverlayTimeBlock {
public:
    std::optional<qint64> key; // none once retired
    double startTime = -1.0; // the key's value while registered, -1 once retired

    // Takes the line out of the block it was in. A line already here leaves the cache alone.
    void addOverlayTextLineObject(ZNOverlayTextLine* line);
    void removeOverlayTextLineObject(ZNOverlayTextLine* line);
    const std::unordered_set<ZNOverlayTextLine*>& textLine() const { return m_lines; }
    // Sorted by start time; rebuilt after a change of the set.
    const std::vector<ZNOverlayTextLine*>& sortedTextLine() const;
    // The lines starting inside [from, to], ascending.
    std::vector<ZNOverlayTextLine*> sortedOverlayTextLinesFrom(double from, double to) const;
    bool hasSortedCache() const { return m_sortedValid; }
    QString description() const;

private:
    // Identity of a line is its filmed line's; the worker keeps one record per filmed line,
    // so the record's address stands for it.
    std::unordered_set<ZNOverlayTextLine*> m_lines;
    mutable std::vector<ZNOverlayTextLine*> m_sorted;
    mutable bool m_sortedValid = false;
};

} // namespace zn
