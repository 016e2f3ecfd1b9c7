#include "GenericImport/ZNImportTimingPasses.h"

#include "Models/ZNFilmedLine.h"
#include "Models/ZNModelSupport.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <QMap>

#include <algorithm>
#include <cmath>

namespace zn {

ZNImportTimingPasses::ZNImportTimingPasses(ObjectContext& context)
{
    // Each line is read once, in the model's order, for all the ordering needs of it: the walks
    // after the sort go by these records, not back to the lines.
    struct Keyed {
        std::optional<double> start;
        std::optional<QDateTime> createdAt;
        ZNFilmedLine* line;
        ZNSpokenLine* current;
        double ownStart;
        const ZNCharacter* character;
        size_t fetched;
    };
    std::vector<Keyed> keyed;
    const std::vector<ZNFilmedLine*> fetched = context.fetch<ZNFilmedLine>();
    m_fetched.reserve(fetched.size());
    keyed.reserve(fetched.size());
    for (ZNFilmedLine* line : fetched) {
        if (const std::optional<double> own = line->start()) {
            // The current spoken line is this line's own: it starts at this line's start plus
            // its offset, read here without going back up to this line.
            ZNSpokenLine* current = line->currentlyDefaultSpokenLine();
            const std::optional<double> start =
                current ? std::optional<double>(*own + current->startOffset().value_or(0.0)) : std::nullopt;
            keyed.push_back({start, line->createdAt(), line, current, *own, line->character(), m_fetched.size()});
        }
        m_fetched.push_back({line, kNone});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return znStartThenCreationBefore(a.start, a.createdAt, b.start, b.createdAt);
    });
    m_ordered.reserve(keyed.size());
    m_places.reserve(qsizetype(keyed.size()));
    QHash<const ZNCharacter*, std::vector<size_t>> byCharacter;
    for (const Keyed& k : keyed) {
        const size_t place = m_ordered.size();
        m_places.insert(k.line, place);
        m_fetched[k.fetched].place = place;
        byCharacter[k.character].push_back(place);
        m_ordered.push_back({k.line, k.ownStart, k.current});
    }
    // The model's next line: after this one in that order, among the lines not starting before
    // it; mostly the one right after, so the walks are short.
    auto link = [this](const std::vector<size_t>& order, size_t Started::*next) {
        for (size_t k = 0; k < order.size(); ++k) {
            const double own = m_ordered[order[k]].start;
            for (size_t j = k + 1; j < order.size(); ++j) {
                if (m_ordered[order[j]].start >= own) {
                    m_ordered[order[k]].*next = order[j];
                    break;
                }
            }
        }
    };
    std::vector<size_t> all(m_ordered.size());
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    link(all, &Started::next);
    for (const auto& own : std::as_const(byCharacter))
        link(own, &Started::nextOfCharacter);
}

const ZNImportTimingPasses::Started* ZNImportTimingPasses::nextOf(size_t place, bool sameCharacter) const
{
    if (place == kNone)
        return nullptr;
    const size_t next = sameCharacter ? m_ordered[place].nextOfCharacter : m_ordered[place].next;
    return next == kNone ? nullptr : &m_ordered[next];
}

ZNSpokenLine* ZNImportTimingPasses::currentOf(const ZNFilmedLine* line, size_t place) const
{
    return place != kNone ? m_ordered[place].current : line->currentlyDefaultSpokenLine();
}

ZNFilmedLine* ZNImportTimingPasses::nextLineOf(const ZNFilmedLine* line, bool sameCharacter) const
{
    const Started* next = nextOf(placeOf(line), sameCharacter);
    return next ? next->line : nullptr;
}

double ZNImportTimingPasses::minimumDurationOf(Working& working)
{
    // Both passes ask for it; it comes from the text, which they do not change.
    if (std::isnan(working.minimum))
        working.minimum = working.line->minimumDuration();
    return working.minimum;
}

double ZNImportTimingPasses::durationOf(const Working& working) const
{
    if (!std::isnan(working.duration))
        return working.duration;
    return working.current ? working.current->durationTime() : 0.0;
}

void ZNImportTimingPasses::adjustEndTimes(const std::vector<ZNFilmedLine*>& lines, const Adjustments& adjustments)
{
    std::vector<Working> working;
    working.reserve(lines.size());
    for (ZNFilmedLine* line : lines) {
        const size_t place = placeOf(line);
        working.push_back({line, place, currentOf(line, place)});
    }
    if (adjustments.toNextStart)
        toNextStartTimes(working, adjustments.perCharacter);
    if (adjustments.avoidOverlap)
        notToOverlap(working, adjustments.margin);
    // Each set re-times the line's other languages and logs a change: once per line, not per pass.
    for (const Working& w : working) {
        if (!std::isnan(w.duration))
            w.line->setDuration(w.duration);
    }
}

void ZNImportTimingPasses::toNextStartTimes(std::vector<Working>& lines, bool perCharacter)
{
    QMap<quint64, std::vector<size_t>> lastLinesByWords; // indexes into lines
    for (size_t i = 0; i < lines.size(); ++i) {
        Working& w = lines[i];
        if (const Started* next = nextOf(w.place, perCharacter)) {
            const double start = m_ordered[w.place].start;
            w.duration = std::max(next->start, start + minimumDurationOf(w)) - start;
            continue;
        }
        lastLinesByWords[w.current ? w.current->numberOfWords() : 0].push_back(i);
    }
    if (lastLinesByWords.isEmpty())
        return;

    // The model's suggestion for a number of words, from the other lines: the mean duration of
    // those with as many words, else the mean per word of all, at least the line's minimum.
    // The last lines are no reference, so one group's durations do not change another's; the
    // sums run in the model's order, so they come out the same to the last bit. Every line this
    // call works on is a last line or has its duration worked out by now.
    std::vector<size_t> workingAt(m_ordered.size(), kNone); // by place
    QHash<const ZNFilmedLine*, size_t> placeless;            // lines without a start
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].place != kNone)
            workingAt[lines[i].place] = i;
        else
            placeless.insert(lines[i].line, i);
    }
    struct Tally {
        double sum = 0;
        size_t count = 0;
    };
    QHash<quint64, Tally> sameWords;
    double allDuration = 0;
    quint64 allWords = 0;
    for (const Fetched& f : m_fetched) {
        const size_t own = f.place != kNone ? workingAt[f.place] : placeless.value(f.line, kNone);
        const bool worked = own != kNone && !std::isnan(lines[own].duration);
        if (own != kNone && !worked)
            continue;
        const ZNSpokenLine* other = currentOf(f.line, f.place);
        const quint64 words = other ? other->numberOfWords() : 0;
        if (words == 0)
            continue;
        const double duration = worked ? lines[own].duration : other->durationTime();
        allDuration += duration;
        allWords += words;
        if (lastLinesByWords.contains(words)) {
            Tally& tally = sameWords[words];
            tally.sum += duration;
            ++tally.count;
        }
    }
    for (auto it = lastLinesByWords.cbegin(); it != lastLinesByWords.cend(); ++it) {
        Working& first = lines[it.value().front()];
        const quint64 words = it.key();
        double duration = 30.0;
        if (words != 0) {
            const Tally tally = sameWords.value(words);
            if (tally.count > 0)
                duration = tally.sum / double(tally.count);
            else if (allWords > 0)
                duration = double(words) * allDuration / double(allWords);
            else
                duration = durationOf(first);
            duration = std::max(duration, minimumDurationOf(first));
        }
        for (size_t i : it.value())
            lines[i].duration = duration;
    }
}

void ZNImportTimingPasses::notToOverlap(std::vector<Working>& lines, double margin)
{
    for (Working& w : lines) {
        const Started* next = nextOf(w.place, true);
        if (!next)
            continue;
        const double start = m_ordered[w.place].start;
        if (start + durationOf(w) >= next->start - margin)
            w.duration = std::max(minimumDurationOf(w), next->start - margin - start);
    }
}

} // namespace zn
