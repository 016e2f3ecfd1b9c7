/*
 * Sums a character's lines once, in the constructor, and works out the letter, word and
 * script-line figures from those sums on request. Letter mode turns the summed letters into unit
 * lines of 50, while grouped totals are read from the records the caller passes in. The sums are
 * not updated later, so changed lines need a new object.
 */
#include "Models/ZNCharacterStatistics.h"

namespace zn {

namespace {

QString progressOfCounts(quint64 done, quint64 all)
{
    // Without this test 0 of 0 would divide to NaN.
    if (all == 0)
        return ZNCharacterStatistics::noProgressInformation();
    // 3 done of 8 gives "3/8 (37.5%)". The casts make the arguments match %llu, since a variadic
    // call does not convert them to fit the format.
    return QString::asprintf("%llu/%llu (%.1f%%)", static_cast<unsigned long long>(done),
                             static_cast<unsigned long long>(all), double(done) / double(all) * 100.0);
}

QString progressOfUnitLines(qint64 done, qint64 all, double percent)
{
    return QString::asprintf("%lld/%lld (%.2f%%)", static_cast<long long>(done), static_cast<long long>(all), percent);
}

} // namespace

ZNCharacterStatistics::ZNCharacterStatistics(const std::vector<ZNCharacterLineFigures>& lines)
{
    for (const ZNCharacterLineFigures& line : lines) {
        m_letters += line.letters;
        m_words += line.words;
        ++m_lines;
        if (line.done) {
            m_doneLetters += line.letters;
            m_doneWords += line.words;
            ++m_doneLines;
        } else {
            // Each line rounds up on its own, so open lines of 10 and 60 letters add 1 + 2 = 3,
            // although their 70 letters together make only 2 unit lines.
            m_remainingUnitLinesByLine += quint64(ZNCharacterUnitLineInfo::unitLinesRoundedUp(qint64(line.letters)));
        }
    }
}

QString ZNCharacterStatistics::doneWordProgressInformation() const
{
    return progressOfCounts(m_doneWords, m_words);
}

QString ZNCharacterStatistics::doneScriptLineProgressInformation() const
{
    return progressOfCounts(m_doneLines, m_lines);
}

double ZNCharacterStatistics::doneScriptLineProgress() const
{
    return m_lines == 0 ? -1.0 : double(m_doneLines) / double(m_lines);
}

double ZNCharacterStatistics::numberOfUnitLinesWithoutRounding() const
{
    return double(m_letters) / double(ZNCharacterUnitLineInfo::kLettersPerUnitLine);
}

double ZNCharacterStatistics::numberOfDoneUnitLinesWithoutRounding() const
{
    return double(m_doneLetters) / double(ZNCharacterUnitLineInfo::kLettersPerUnitLine);
}

double ZNCharacterStatistics::letterModeUnitLines() const
{
    return double(ZNCharacterUnitLineInfo::unitLinesRoundedUp(qint64(m_letters)));
}

double ZNCharacterStatistics::letterModeDoneUnitLines() const
{
    return double(ZNCharacterUnitLineInfo::unitLinesRoundedDown(qint64(m_doneLetters)));
}

QString ZNCharacterStatistics::letterModeUnitLineProgressInformation() const
{
    if (m_letters == 0)
        return noProgressInformation();
    const double percent = double(m_doneLetters) / double(m_letters) * 100.0;
    // Equal counts divide to exactly 1.0, so a finished character reaches this test's 100: 120 of
    // 120 letters shows 3/3, while 119 of 120 rounds down to 2/3 (99.17%).
    const qint64 done = percent >= 100.0 ? ZNCharacterUnitLineInfo::unitLinesRoundedUp(qint64(m_doneLetters))
                                         : ZNCharacterUnitLineInfo::unitLinesRoundedDown(qint64(m_doneLetters));
    return progressOfUnitLines(done, ZNCharacterUnitLineInfo::unitLinesRoundedUp(qint64(m_letters)), percent);
}

double ZNCharacterStatistics::groupedUnitLines(const ZNCharacterUnitLineInfoList& records)
{
    // Totals run on from record to record, so the last one already covers the whole grouping;
    // summing the records would count earlier units again.
    return records.empty() ? 0.0 : double(records.back()->totalNumberOfLines());
}

double ZNCharacterStatistics::groupedDoneUnitLines(const ZNCharacterUnitLineInfoList& records)
{
    return records.empty() ? 0.0 : double(records.back()->totalNumberOfDoneLines());
}

QString ZNCharacterStatistics::groupedUnitLineProgressInformation(const ZNCharacterUnitLineInfoList& records) const
{
    // Units of lines without letters give no unit lines to divide by.
    if (m_letters == 0 || records.empty() || records.back()->totalNumberOfLines() == 0)
        return noProgressInformation();
    const ZNCharacterUnitLineInfo& last = *records.back();
    // The percentage is taken from unit lines, not letters: 4 total and 2 done give "2/4
    // (50.00%)".
    return progressOfUnitLines(last.totalNumberOfDoneLines(), last.totalNumberOfLines(),
                               double(last.totalNumberOfDoneLines()) / double(last.totalNumberOfLines()) * 100.0);
}

} // namespace zn
