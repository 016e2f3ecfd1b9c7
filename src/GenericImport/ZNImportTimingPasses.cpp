#include "GenericImport/ZNImportTimingPasses.h"

#include "Models/ZNFilmedLine.h"
#include "Models/ZNModelSupport.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <QHash>
#include <QMap>
#include <QSet>

#include <algorithm>

namespace zn {

ZNImportTimingPasses::ZNImportTimingPasses(ObjectContext& context) : m_context(context)
{
    // Each line's keys are read once, not at every comparison.
    struct Keyed {
        std::optional<double> start;
        std::optional<QDateTime> createdAt;
        ZNFilmedLine* line;
    };
    std::vector<Keyed> keyed;
    for (ZNFilmedLine* line : context.fetch<ZNFilmedLine>([](const ZNFilmedLine& l) { return l.start().has_value(); }))
        keyed.push_back({line->currentSpokenLineStart(), line->createdAt(), line});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return znStartThenCreationBefore(a.start, a.createdAt, b.start, b.createdAt);
    });
    m_ordered.reserve(keyed.size());
    for (const Keyed& k : keyed)
        m_ordered.push_back({k.line, *k.line->start()});
    for (size_t i = 0; i < m_ordered.size(); ++i) {
        auto& own = m_byCharacter[m_ordered[i].line->character()];
        m_places.insert(m_ordered[i].line, {i, own.size()});
        own.push_back(m_ordered[i]);
    }
}

const ZNImportTimingPasses::Started* ZNImportTimingPasses::firstNotBefore(const std::vector<Started>& order, size_t after)
{
    const double own = order[after].start;
    for (size_t i = after + 1; i < order.size(); ++i) {
        if (order[i].start >= own)
            return &order[i];
    }
    return nullptr;
}

const ZNImportTimingPasses::Started* ZNImportTimingPasses::nextOf(const ZNFilmedLine* line, bool sameCharacter) const
{
    // The model's next line: after this one in that order, among the lines not starting before it.
    const auto place = m_places.constFind(line);
    if (place == m_places.constEnd())
        return nullptr;
    if (!sameCharacter)
        return firstNotBefore(m_ordered, place->inAll);
    const auto own = m_byCharacter.constFind(m_ordered[place->inAll].line->character());
    return own == m_byCharacter.constEnd() ? nullptr : firstNotBefore(*own, place->inCharacter);
}

ZNFilmedLine* ZNImportTimingPasses::nextLineOf(const ZNFilmedLine* line, bool sameCharacter) const
{
    const Started* next = nextOf(line, sameCharacter);
    return next ? next->line : nullptr;
}

double ZNImportTimingPasses::minimumDurationOf(const ZNFilmedLine* line)
{
    // Both passes ask for it; it comes from the text, which they do not change.
    const auto known = m_minimumDurations.constFind(line);
    if (known != m_minimumDurations.constEnd())
        return *known;
    const double duration = line->minimumDuration();
    m_minimumDurations.insert(line, duration);
    return duration;
}

double ZNImportTimingPasses::durationOf(const ZNFilmedLine* line) const
{
    const auto worked = m_durations.constFind(line);
    return worked != m_durations.constEnd() ? *worked : line->durationTime();
}

void ZNImportTimingPasses::adjustEndTimes(const std::vector<ZNFilmedLine*>& lines, const Adjustments& adjustments)
{
    // Each set re-times the line's other languages and logs a change: once per line, not per pass.
    m_durations.clear();
    if (adjustments.toNextStart)
        toNextStartTimes(lines, adjustments.perCharacter);
    if (adjustments.avoidOverlap)
        notToOverlap(lines, adjustments.margin);
    for (ZNFilmedLine* line : lines) {
        if (const auto worked = m_durations.constFind(line); worked != m_durations.constEnd())
            line->setDuration(*worked);
    }
    m_durations.clear();
}

void ZNImportTimingPasses::toNextStartTimes(const std::vector<ZNFilmedLine*>& lines, bool perCharacter)
{
    QMap<quint64, std::vector<ZNFilmedLine*>> lastLinesByWords;
    QSet<const ZNFilmedLine*> lastLines;
    for (ZNFilmedLine* line : lines) {
        if (const Started* next = nextOf(line, perCharacter)) {
            const double start = startOf(line);
            m_durations.insert(line, std::max(next->start, start + minimumDurationOf(line)) - start);
            continue;
        }
        lastLinesByWords[line->numberOfWords()].push_back(line);
        lastLines.insert(line);
    }
    if (lastLinesByWords.isEmpty())
        return;
    std::vector<ZNFilmedLine*> reference;
    for (ZNFilmedLine* l : m_context.fetch<ZNFilmedLine>()) {
        if (!lastLines.contains(l))
            reference.push_back(l);
    }
    // The last lines are no reference, so one group's durations do not change another's.
    const auto worked = [this](const ZNFilmedLine* l) { return durationOf(l); };
    for (auto it = lastLinesByWords.cbegin(); it != lastLinesByWords.cend(); ++it) {
        const double duration = ZNFilmedLine::recommendedDurationForLine(it.value().front(), reference, worked);
        for (ZNFilmedLine* line : it.value())
            m_durations.insert(line, duration);
    }
}

void ZNImportTimingPasses::notToOverlap(const std::vector<ZNFilmedLine*>& lines, double margin)
{
    for (ZNFilmedLine* line : lines) {
        const Started* next = nextOf(line, true);
        if (!next)
            continue;
        const double start = startOf(line);
        if (start + durationOf(line) >= next->start - margin)
            m_durations.insert(line, std::max(minimumDurationOf(line), next->start - margin - start));
    }
}

} // namespace zn
