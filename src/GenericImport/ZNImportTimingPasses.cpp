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
    // after the sort go by these records, not back to the lines. The sort moves small keys.
    struct Keyed {
        double start;
        bool hasStart;
        std::uint32_t record; // in records
    };
    struct Record {
        ZNFilmedLine* line;
        ZNSpokenLine* current;
        double ownStart;
        quint64 words;
        const ZNCharacter* character;
        size_t fetched;
    };
    const auto byStart = [](const Keyed& a, const Keyed& b) {
        if (a.hasStart != b.hasStart)
            return !a.hasStart;
        return a.hasStart && a.start < b.start;
    };
    const auto sameStart = [](const Keyed& a, const Keyed& b) {
        return a.hasStart == b.hasStart && (!a.hasStart || a.start == b.start);
    };
    std::vector<Keyed> keyed;
    std::vector<Record> records;
    const std::vector<ZNFilmedLine*> fetched = context.fetch<ZNFilmedLine>();
    m_fetched.reserve(fetched.size());
    keyed.reserve(fetched.size());
    records.reserve(fetched.size());
    for (ZNFilmedLine* line : fetched) {
        if (const std::optional<double> own = line->start()) {
            // The current spoken line is this line's own: it starts at this line's start plus
            // its offset, read here without going back up to this line.
            ZNSpokenLine* current = line->currentlyDefaultSpokenLine();
            keyed.push_back({.start = current ? *own + current->startOffset().value_or(0.0) : 0.0,
                             .hasStart = current != nullptr,
                             .record = std::uint32_t(records.size())});
            records.push_back(
                {line, current, *own, current ? current->numberOfWords() : 0, line->character(), m_fetched.size()});
        }
        m_fetched.push_back({line, kNone});
    }
    // The model's order: by start, then by creation date. Lines are mostly made in the order of
    // their times, and seldom two at one time: creation dates are read only for lines that tie.
    if (!std::is_sorted(keyed.begin(), keyed.end(), byStart))
        std::stable_sort(keyed.begin(), keyed.end(), byStart);
    std::vector<std::pair<std::optional<QDateTime>, Keyed>> tied;
    for (auto from = keyed.begin(); from != keyed.end();) {
        const auto to = std::find_if_not(from + 1, keyed.end(), [&](const Keyed& k) { return sameStart(k, *from); });
        if (to - from > 1) {
            tied.clear();
            for (auto k = from; k != to; ++k)
                tied.emplace_back(records[k->record].line->createdAt(), *k);
            // The starts are the same: the model's order goes by the dates alone.
            std::stable_sort(tied.begin(), tied.end(), [](const auto& a, const auto& b) {
                return znStartThenCreationBefore(std::nullopt, a.first, std::nullopt, b.first);
            });
            std::transform(tied.begin(), tied.end(), from, [](const auto& t) { return t.second; });
        }
        from = to;
    }
    m_ordered.reserve(keyed.size());
    QHash<const ZNCharacter*, std::vector<size_t>> byCharacter;
    for (const Keyed& k : keyed) {
        const Record& r = records[k.record];
        const size_t place = m_ordered.size();
        m_fetched[r.fetched].place = place;
        byCharacter[r.character].push_back(place);
        m_ordered.push_back({r.line, r.ownStart, r.current, r.words});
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

size_t ZNImportTimingPasses::placeOf(const ZNFilmedLine* line) const
{
    // Lines are mostly asked for in the order they were made, which is the order they were
    // fetched in: each is looked for right after the one found last, by the index otherwise.
    if (m_cursor < m_fetched.size() && m_fetched[m_cursor].line == line)
        return m_fetched[m_cursor++].place;
    if (m_fetchedAt.isEmpty()) {
        m_fetchedAt.reserve(qsizetype(m_fetched.size()));
        for (size_t i = 0; i < m_fetched.size(); ++i)
            m_fetchedAt.insert(m_fetched[i].line, i);
    }
    const auto found = m_fetchedAt.constFind(line);
    if (found == m_fetchedAt.cend())
        return kNone;
    m_cursor = *found + 1;
    return m_fetched[*found].place;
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

quint64 ZNImportTimingPasses::wordsOf(const ZNSpokenLine* current, size_t place) const
{
    if (place != kNone)
        return m_ordered[place].words;
    return current ? current->numberOfWords() : 0;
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

double ZNImportTimingPasses::currentDurationOf(const Working& working) const
{
    return working.current ? working.current->durationTime() : 0.0;
}

void ZNImportTimingPasses::adjustEndTimes(const std::vector<ZNFilmedLine*>& lines, const Adjustments& adjustments)
{
    // Each line is worked out and set while it is at hand: setting one line changes nothing
    // another line's times are worked out from. Only the lines without a next line wait, for
    // the durations of all the others.
    std::vector<Working> working;
    working.reserve(lines.size());
    QMap<quint64, std::vector<size_t>> lastLinesByWords; // indexes into working
    for (ZNFilmedLine* line : lines) {
        const size_t place = placeOf(line);
        Working& w = working.emplace_back(Working{line, place, currentOf(line, place)});
        if (adjustments.toNextStart) {
            const Started* next = nextOf(place, adjustments.perCharacter);
            if (!next) {
                lastLinesByWords[wordsOf(w.current, place)].push_back(working.size() - 1);
                continue;
            }
            const double start = m_ordered[place].start;
            w.toNextStart = std::max(next->start, start + minimumDurationOf(w)) - start;
        }
        finish(w, adjustments);
    }
    if (lastLinesByWords.isEmpty())
        return;
    durationsOfLastLines(working, lastLinesByWords);
    for (const auto& group : std::as_const(lastLinesByWords))
        for (size_t i : group)
            finish(working[i], adjustments);
}

void ZNImportTimingPasses::finish(Working& w, const Adjustments& adjustments)
{
    double duration = w.toNextStart;
    if (adjustments.avoidOverlap) {
        if (const Started* next = nextOf(w.place, true)) {
            const double start = m_ordered[w.place].start;
            const double margin = adjustments.margin;
            if (start + (std::isnan(duration) ? currentDurationOf(w) : duration) >= next->start - margin)
                duration = std::max(minimumDurationOf(w), next->start - margin - start);
        }
    }
    // Each set re-times the line's other languages and logs a change: once per line, not per
    // pass. A line without a current spoken line has no duration to set.
    if (!std::isnan(duration) && w.current)
        w.line->setDuration(duration, *w.current);
}

void ZNImportTimingPasses::durationsOfLastLines(std::vector<Working>& lines,
                                                const QMap<quint64, std::vector<size_t>>& lastLinesByWords)
{
    // The model's suggestion for a number of words, from the other lines: the mean duration of
    // those with as many words, else the mean per word of all, at least the line's minimum.
    // The last lines are no reference, so one group's durations do not change another's; the
    // sums run in the model's order, so they come out the same to the last bit. Every line this
    // call works on is a last line or has its duration to the next start worked out (set since,
    // perhaps shortened, but counted here as worked out); no other line's was set.
    std::vector<size_t> workingAt(m_ordered.size(), kNone); // by place
    QHash<const ZNFilmedLine*, size_t> placeless; // lines without a start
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
    QHash<quint64, Tally> sameWords; // by the word counts of the last lines only
    for (auto it = lastLinesByWords.cbegin(); it != lastLinesByWords.cend(); ++it)
        sameWords.insert(it.key(), Tally{});
    double allDuration = 0;
    quint64 allWords = 0;
    for (const Fetched& f : m_fetched) {
        const size_t own = f.place != kNone ? workingAt[f.place] : placeless.value(f.line, kNone);
        const bool worked = own != kNone && !std::isnan(lines[own].toNextStart);
        if (own != kNone && !worked)
            continue;
        const ZNSpokenLine* other = currentOf(f.line, f.place);
        const quint64 words = wordsOf(other, f.place);
        if (words == 0)
            continue;
        const double duration = worked ? lines[own].toNextStart : other->durationTime();
        allDuration += duration;
        allWords += words;
        if (const auto tally = sameWords.find(words); tally != sameWords.end()) {
            tally->sum += duration;
            ++tally->count;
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
                duration = currentDurationOf(first);
            duration = std::max(duration, minimumDurationOf(first));
        }
        for (size_t i : it.value())
            lines[i].toNextStart = duration;
    }
}

} // namespace zn
