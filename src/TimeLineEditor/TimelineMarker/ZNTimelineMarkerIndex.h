#pragma once

#include <vector>

namespace zn {

class ObjectContext;
class ZNTimelineMarker;
class ZNTimelineMarking;

// The project's markers sorted by time, kept in memory between changes so that the rulers'
// queries, made at every scroll step, are binary searches. Rebuilt on first use after
// invalidate(). Main thread.
class ZNTimelineMarkerIndex {
public:
    // Within this distance of a time a marker is neither the next nor the previous one, so that
    // asking again from a marker moves on.
    static constexpr double kNeighbourTolerance = 0.0083;

    void setContext(ObjectContext* context);
    void invalidate() { m_valid = false; }
    // By time; markers at one time in the order of their keys.
    const std::vector<ZNTimelineMarker*>& all();
    // from ≤ time ≤ to, by time.
    std::vector<ZNTimelineMarking*> between(double from, double to);
    ZNTimelineMarker* next(double time);
    ZNTimelineMarker* previous(double time);

private:
    void rebuild();
    ObjectContext* m_context = nullptr;
    std::vector<ZNTimelineMarker*> m_markers;
    std::vector<double> m_times;
    bool m_valid = false;
};

} // namespace zn
