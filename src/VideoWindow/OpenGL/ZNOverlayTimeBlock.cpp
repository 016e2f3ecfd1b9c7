/*
 * Keeps the lines of one time bucket as an unordered set with a lazily sorted list beside it.
 * Adding and removing keep the set and each line's back pointer in step and void the list, which
 * sortedTextLine rebuilds on demand. A start time changed in place is not noticed, so such a line
 * has to be removed and added again.
 */
#include "VideoWindow/OpenGL/ZNOverlayTimeBlock.h"

#include "VideoWindow/OpenGL/ZNOverlayTextLine.h"

#include <algorithm>

namespace zn {

void ZNOverlayTimeBlock::addOverlayTextLineObject(ZNOverlayTextLine* line)
{
    if (!line || m_lines.count(line))
        return;
    m_sortedValid = false;
    if (line->timeBlock)
        line->timeBlock->removeOverlayTextLineObject(line);
    line->timeBlock = this;
    m_lines.insert(line);
}

void ZNOverlayTimeBlock::removeOverlayTextLineObject(ZNOverlayTextLine* line)
{
    if (!line || !m_lines.erase(line))
        return;
    m_sortedValid = false;
    line->timeBlock = nullptr;
}

const std::vector<ZNOverlayTextLine*>& ZNOverlayTimeBlock::sortedTextLine() const
{
    if (!m_sortedValid) {
        m_sorted.assign(m_lines.begin(), m_lines.end());
        std::sort(m_sorted.begin(), m_sorted.end(), [](const ZNOverlayTextLine* a, const ZNOverlayTextLine* b) {
            if (a->startTime != b->startTime)
                return a->startTime < b->startTime;
            return a->uuid < b->uuid; // a stable order for equal starts
        });
        m_sortedValid = true;
    }
    return m_sorted;
}

std::vector<ZNOverlayTextLine*> ZNOverlayTimeBlock::sortedOverlayTextLinesFrom(double from, double to) const
{
    std::vector<ZNOverlayTextLine*> out;
    for (ZNOverlayTextLine* line : sortedTextLine()) {
        // With 10 to 12 asked, starts 9, 10, 12 and 12.5 give 10 and 12; the sort order lets 12.5
        // end the walk.
        if (line->startTime > to)
            break;
        if (line->startTime >= from)
            out.push_back(line);
    }
    return out;
}

QString ZNOverlayTimeBlock::description() const
{
    return QStringLiteral("%1: %2 lines").arg(startTime, 0, 'f', 1).arg(m_lines.size());
}

} // namespace zn
