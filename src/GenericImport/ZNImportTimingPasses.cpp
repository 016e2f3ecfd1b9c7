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
        m_ordered.push_back(k.line);
    for (size_t i = 0; i < m_ordered.size(); ++i) {
        auto& own = m_byCharacter[m_ordered[i]->character()];
        m_places.insert(m_ordered[i], {i, own.size()});
        own.push_back(m_ordered[i]);
    }
}

ZNFilmedLine* ZNImportTimingPasses::firstNotBefore(const std::vector<ZNFilmedLine*>& order, size_t after, double own)
{
    for (size_t i = after + 1; i < order.size(); ++i) {
        if (*order[i]->start() >= own)
            return order[i];
    }
    return nullptr;
}

ZNFilmedLine* ZNImportTimingPasses::nextLineOf(const ZNFilmedLine* line, bool sameCharacter) const
{
    if (!line || !line->start())
        return nullptr;
    // The model's next line: after this one in that order, among the lines not starting before it.
    const auto place = m_places.constFind(line);
    if (place == m_places.constEnd())
        return nullptr;
    if (sameCharacter)
        return firstNotBefore(m_byCharacter.value(line->character()), place->inCharacter, *line->start());
    return firstNotBefore(m_ordered, place->inAll, *line->start());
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

void ZNImportTimingPasses::adjustEndTimesToNextStartTimes(const std::vector<ZNFilmedLine*>& lines, bool perCharacter)
{
    QMap<quint64, std::vector<ZNFilmedLine*>> lastLinesByWords;
    QSet<const ZNFilmedLine*> lastLines;
    for (ZNFilmedLine* line : lines) {
        if (const ZNFilmedLine* next = nextLineOf(line, perCharacter)) {
            line->setEnd(std::max(next->startTime(), line->startTime() + minimumDurationOf(line)));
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
    for (auto it = lastLinesByWords.cbegin(); it != lastLinesByWords.cend(); ++it) {
        const double duration = ZNFilmedLine::recommendedDurationForLine(it.value().front(), reference);
        for (ZNFilmedLine* line : it.value())
            line->setDurationTime(duration);
    }
}

void ZNImportTimingPasses::adjustEndTimesNotToOverlap(const std::vector<ZNFilmedLine*>& lines, double margin)
{
    for (ZNFilmedLine* line : lines) {
        const ZNFilmedLine* next = nextLineOf(line, true);
        if (next && line->end() >= next->startTime() - margin)
            line->setDuration(std::max(minimumDurationOf(line), next->startTime() - margin - line->startTime()));
    }
}

} // namespace zn
