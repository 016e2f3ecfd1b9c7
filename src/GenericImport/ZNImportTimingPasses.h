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

    // Each line ends where its next line (of its character, or of any) starts, at least its
    // minimum duration after its start; lines without a next line take the duration the other
    // lines suggest for their number of words.
    void adjustEndTimesToNextStartTimes(const std::vector<ZNFilmedLine*>& lines, bool perCharacter);
    // Each line ends at least margin before the next line of its character, keeping its minimum.
    void adjustEndTimesNotToOverlap(const std::vector<ZNFilmedLine*>& lines, double margin);

    ZNFilmedLine* nextLineOf(const ZNFilmedLine* line, bool sameCharacter) const;

private:
    struct Place {
        size_t inAll = 0;
        size_t inCharacter = 0;
    };
    double minimumDurationOf(const ZNFilmedLine* line);
    static ZNFilmedLine* firstNotBefore(const std::vector<ZNFilmedLine*>& order, size_t after, double own);

    ObjectContext& m_context;
    std::vector<ZNFilmedLine*> m_ordered; // by current start, then creation
    QHash<const ZNCharacter*, std::vector<ZNFilmedLine*>> m_byCharacter; // the same order
    QHash<const ZNFilmedLine*, Place> m_places;
    QHash<const ZNFilmedLine*, double> m_minimumDurations;
};

} // namespace zn
