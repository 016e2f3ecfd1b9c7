/*
 * Answers time queries over the project's markers from two parallel arrays, m_markers and m_times,
 * in which entry i of both belongs to the same marker. Queries go through all(), which rebuilds
 * both arrays when setContext or invalidate has cleared m_valid. They then search m_times alone
 * and use the offset found as an index into m_markers.
 */
#include "TimeLineEditor/TimelineMarker/ZNTimelineMarkerIndex.h"

#include "Models/ZNTimelineMarker.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <algorithm>
#include <numeric>

namespace zn {

void ZNTimelineMarkerIndex::setContext(ObjectContext* context)
{
    m_context = context;
    m_valid = false;
}

void ZNTimelineMarkerIndex::rebuild()
{
    m_markers.clear();
    m_times.clear();
    // Set before the context check, so an index without a context counts as built, and empty, and
    // isn't rebuilt at each query.
    m_valid = true;
    if (!m_context)
        return;
    m_markers = m_context->fetch<ZNTimelineMarker>();
    std::erase_if(m_markers, [](const ZNTimelineMarker* m) { return m->isDeleted(); });
    std::vector<std::pair<double, QString>> keys;
    keys.reserve(m_markers.size());
    for (const ZNTimelineMarker* m : m_markers)
        keys.emplace_back(m->markingTime(), m->uniqueKey());
    std::vector<std::size_t> order(m_markers.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    // Pairs compare by time first and by key on equal times.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<ZNTimelineMarker*> sorted;
    sorted.reserve(order.size());
    for (std::size_t i : order) {
        sorted.push_back(m_markers[i]);
        m_times.push_back(keys[i].first);
    }
    m_markers = std::move(sorted);
}

const std::vector<ZNTimelineMarker*>& ZNTimelineMarkerIndex::all()
{
    if (!m_valid)
        rebuild();
    return m_markers;
}

std::vector<ZNTimelineMarking*> ZNTimelineMarkerIndex::between(double from, double to)
{
    all();
    const auto first = std::lower_bound(m_times.begin(), m_times.end(), from);
    // Searching from first onward keeps the range valid when from is greater than to; the result
    // is then empty.
    const auto last = std::upper_bound(first, m_times.end(), to);
    std::vector<ZNTimelineMarking*> found;
    found.reserve(std::size_t(last - first));
    for (auto it = first; it != last; ++it)
        found.push_back(m_markers[std::size_t(it - m_times.begin())]);
    return found;
}

ZNTimelineMarker* ZNTimelineMarkerIndex::next(double time)
{
    all();
    // For a marker at 10.0, next(10.0) looks above 10.0083 and so passes it.
    const auto it = std::upper_bound(m_times.begin(), m_times.end(), time + kNeighbourTolerance);
    return it == m_times.end() ? nullptr : m_markers[std::size_t(it - m_times.begin())];
}

ZNTimelineMarker* ZNTimelineMarkerIndex::previous(double time)
{
    all();
    const auto it = std::lower_bound(m_times.begin(), m_times.end(), time - kNeighbourTolerance);
    return it == m_times.begin() ? nullptr : m_markers[std::size_t(it - m_times.begin()) - 1];
}

} // namespace zn
