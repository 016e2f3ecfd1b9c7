/*
 * Settles at which word a spoken line is first cut, and answers questions about the line from the
 * models at the time of the call.
 */
#include "ScriptEditor/LineSplit/ZNLineSplitOption.h"

#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNSpokenLine.h"

namespace zn {

namespace {

// A null line or a proposal below 1 becomes 0, so a negative index can't wrap to a huge unsigned
// one.
quint64 proposedSplitPoint(const ZNSpokenLine* line)
{
    const qint64 index = line ? line->indexOfPossibleFirstWordOfSplittedNextLine() : 0;
    return index > 0 ? quint64(index) : 0;
}

} // namespace

ZNLineSplitOption::ZNLineSplitOption(ZNSpokenLine* line, quint64 fromIndex, bool isMaster)
    : m_line(line), m_master(isMaster)
{
    const quint64 words = line ? quint64(line->sortedWordList().size()) : 0;
    // With 5 words, 1 to 4 stand; 0 or 5 would leave one line without words.
    m_index = fromIndex >= 1 && fromIndex < words ? fromIndex : proposedSplitPoint(line);
}

ZNLineSplitOption::ZNLineSplitOption(ZNSpokenLine* line, bool isMaster)
    : m_line(line), m_index(proposedSplitPoint(line)), m_master(isMaster)
{
}

bool ZNLineSplitOption::isMaster() const
{
    const ZNFilmedLine* filmed = m_line ? m_line->filmedLine() : nullptr;
    return filmed && filmed->currentlyDefaultSpokenLine() == m_line;
}

bool ZNLineSplitOption::isSecondaryLanguageLine() const
{
    const ZNLanguage* language = m_line ? m_line->language() : nullptr;
    return language && language->isSecondary().value_or(false);
}

} // namespace zn
