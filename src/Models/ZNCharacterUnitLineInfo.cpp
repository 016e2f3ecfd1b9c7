/*
 * Turns runs of consecutive lines into records with running unit-line totals, recycling the
 * records through a pool. Grouping takes a record from the reuse queue when a unit opens, adds
 * letters to it line by line, and fixes its totals when the unit closes.
 */
#include "Models/ZNCharacterUnitLineInfo.h"

#include "Models/ZNFilmedLine.h"

namespace zn {

void ZNCharacterUnitLineInfoPool::put(const ZNCharacterUnitLineInfoList& records)
{
    if (!m_records)
        m_records.emplace();
    // The set keeps a record that is put in twice only once; handed out twice, it would collect
    // the letters of two units.
    for (const ZNCharacterUnitLineInfoPtr& r : records)
        if (r)
            m_records->insert(r);
}

ZNCharacterUnitLineInfoPtr ZNCharacterUnitLineInfoPool::take()
{
    ZNCharacterUnitLineInfoPtr record;
    if (m_records && !m_records->empty()) {
        record = *m_records->begin();
        m_records->erase(m_records->begin());
    } else {
        record = std::make_shared<ZNCharacterUnitLineInfo>();
    }
    // Records are shared, so a list that still holds a recycled one sees it zeroed here and
    // refilled.
    record->reset();
    return record;
}

void ZNCharacterUnitLineInfo::reset()
{
    m_numberOfLetters = 0;
    m_numberOfDoneLetters = 0;
    m_totalNumberOfLines = 0;
    m_totalNumberOfDoneLines = 0;
}

QString ZNCharacterUnitLineInfo::description() const
{
    return QString::asprintf(
        "%lld: %lld/%lld (%lld/%lld lines)", static_cast<long long>(unitLinesRoundedUp(m_numberOfLetters)),
        static_cast<long long>(m_numberOfDoneLetters), static_cast<long long>(m_numberOfLetters),
        static_cast<long long>(m_totalNumberOfLines), static_cast<long long>(m_totalNumberOfDoneLines));
}

void ZNCharacterUnitLineInfo::Grouping::accept(bool continuesPrevious, LineFigures figures)
{
    if (!continuesPrevious && m_current)
        close();
    // A line that continues its predecessor still opens a unit when none is open, as after a
    // rejected line.
    if (!continuesPrevious || !m_current)
        m_current = m_queue.dequeUnitLineInfo();
    m_current->m_numberOfLetters += figures.letters;
    if (figures.done)
        m_current->m_numberOfDoneLetters += figures.letters;
}

void ZNCharacterUnitLineInfo::Grouping::close()
{
    if (!m_current)
        return;
    ZNCharacterUnitLineInfo& r = *m_current;
    // Units of 120 letters, all done, and 80 letters, 60 done, add 3 and 2 unit lines, 3 and 1 of
    // them done, so the second record carries 5 and 4.
    const qint64 units = unitLinesRoundedUp(r.m_numberOfLetters);
    m_total += units;
    // A unit done to the last letter counts whole, however its letters round.
    m_done += r.m_numberOfDoneLetters == r.m_numberOfLetters ? units : unitLinesRoundedDown(r.m_numberOfDoneLetters);
    r.m_totalNumberOfLines = m_total;
    r.m_totalNumberOfDoneLines = m_done;
    m_result.push_back(std::move(m_current));
    m_current.reset();
}

ZNCharacterUnitLineInfoList ZNCharacterUnitLineInfo::Grouping::finish()
{
    close();
    // A member is not moved implicitly on return; without std::move the list would be copied.
    return std::move(m_result);
}

ZNCharacterUnitLineInfoList ZNCharacterUnitLineInfo::unitLineInfoOf(const std::vector<ZNFilmedLine*>& lines,
                                                                    ZNCharacterUnitLineInfoReuseQueue& reuseQueue,
                                                                    const FilteringRule& filteringRule,
                                                                    const SequentialRule& sequentialRule)
{
    return unitLineInfoOf<ZNFilmedLine*>(
        lines, reuseQueue, [&](ZNFilmedLine* const& line) { return filteringRule(line); },
        [&](ZNFilmedLine* const* previous, ZNFilmedLine* const& line) {
            // The first line has no predecessor to dereference, so the rule gets null instead.
            return sequentialRule(previous ? *previous : nullptr, line);
        },
        [](ZNFilmedLine* const& line) {
            return LineFigures{qint64(line->numberOfLetters()), line->isDone()};
        });
}

} // namespace zn
