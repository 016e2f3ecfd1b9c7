#pragma once

#include <QHash>

#include <vector>

namespace zn {

class ObjectContext;
class ZNCharacter;
class ZNFilmedLine;

// The end-time passes of an import over the lines it made, with the lines of the whole project
// ordered once, so that finding each line's next line costs no fetch of its own.
class ZNImportTimingPasses {
public:
    explicit ZNImportTimingPasses(ObjectContext& context);

    struct Adjustments {
        // Each line ends where its next line (of its character, or of any) starts, at least its
        // minimum duration after its start; lines without a next line take the duration the
        // other lines suggest for their number of words.
        bool toNextStart = false;
        bool perCharacter = false;
        // Then each line ends at least margin before the next line of its character, keeping
        // its minimum.
        bool avoidOverlap = false;
        double margin = 0;
    };
    // Both passes worked out on plain numbers; each line's duration is set once, at the end.
    void adjustEndTimes(const std::vector<ZNFilmedLine*>& lines, const Adjustments& adjustments);
    void adjustEndTimesToNextStartTimes(const std::vector<ZNFilmedLine*>& lines, bool perCharacter)
    {
        adjustEndTimes(lines, {.toNextStart = true, .perCharacter = perCharacter});
    }
    void adjustEndTimesNotToOverlap(const std::vector<ZNFilmedLine*>& lines, double margin)
    {
        adjustEndTimes(lines, {.avoidOverlap = true, .margin = margin});
    }

    ZNFilmedLine* nextLineOf(const ZNFilmedLine* line, bool sameCharacter) const;

private:
    struct Place {
        size_t inAll = 0;
        size_t inCharacter = 0;
    };
    // A line with its start, which the passes never change: read from the model once.
    struct Started {
        ZNFilmedLine* line;
        double start;
    };
    double minimumDurationOf(const ZNFilmedLine* line);
    double startOf(const ZNFilmedLine* line) const { return m_ordered[m_places.value(line).inAll].start; }
    void toNextStartTimes(const std::vector<ZNFilmedLine*>& lines, bool perCharacter);
    void notToOverlap(const std::vector<ZNFilmedLine*>& lines, double margin);
    double durationOf(const ZNFilmedLine* line) const;
    static const Started* firstNotBefore(const std::vector<Started>& order, size_t after);
    const Started* nextOf(const ZNFilmedLine* line, bool sameCharacter) const;

    ObjectContext& m_context;
    std::vector<Started> m_ordered; // by current start, then creation
    QHash<const ZNCharacter*, std::vector<Started>> m_byCharacter; // the same order
    QHash<const ZNFilmedLine*, Place> m_places;
    QHash<const ZNFilmedLine*, double> m_minimumDurations;
    QHash<const ZNFilmedLine*, double> m_durations; // worked out, not yet set
};

} // namespace zn
