#pragma once

#include <QHash>
#include <QMap>

#include <limits>
#include <vector>

namespace zn {

class ObjectContext;
class ZNFilmedLine;
class ZNSpokenLine;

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
    static constexpr size_t kNone = std::numeric_limits<size_t>::max();
    static constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();
    // A line of the project with its start, which the passes never change: read once. Its
    // next lines are places in the same order.
    struct Started {
        ZNFilmedLine* line;
        double start;
        ZNSpokenLine* current; // its current spoken line, which the passes never change
        quint64 words; // of the current spoken line: the passes change no text
        size_t next = kNone;
        size_t nextOfCharacter = kNone;
    };
    // A line the passes work on, with what they have found out about it so far.
    struct Working {
        ZNFilmedLine* line;
        size_t place; // in m_ordered, kNone without a start
        ZNSpokenLine* current;
        double minimum = kUnknown;
        double toNextStart = kUnknown; // its duration to the next start, not yet set
    };
    // Every line of the project in the model's order, with its place in m_ordered.
    struct Fetched {
        ZNFilmedLine* line;
        size_t place;
    };
    size_t placeOf(const ZNFilmedLine* line) const;
    ZNSpokenLine* currentOf(const ZNFilmedLine* line, size_t place) const;
    quint64 wordsOf(const ZNSpokenLine* current, size_t place) const;
    double minimumDurationOf(Working& working);
    double currentDurationOf(const Working& working) const;
    const Started* nextOf(size_t place, bool sameCharacter) const;
    // The duration the model suggests for each line without a next line, by its number of words.
    void durationsOfLastLines(std::vector<Working>& lines, const QMap<quint64, std::vector<size_t>>& lastLinesByWords);
    // Shortens the line not to overlap when asked, and sets what was worked out.
    void finish(Working& working, const Adjustments& adjustments);

    std::vector<Fetched> m_fetched;
    std::vector<Started> m_ordered; // by current start, then creation
    mutable size_t m_cursor = 0; // in m_fetched: after the line found last
    mutable QHash<const ZNFilmedLine*, size_t> m_fetchedAt; // made when the cursor misses
};

} // namespace zn
