/*
 * Supplies a character's letter, word and line counts together with its progress texts. Simple
 * counts are worked out afresh from the filmed lines at each read, with the arithmetic left to
 * ZNCharacterStatistics. Unit lines have two modes, chosen by a user default: derived from
 * letters, or grouped by script line using records built from the whole project's sorted lines.
 * Those records are cached, so after lines change refreshNumberOfScriptLinesInfo has to run before
 * the grouped figures are right again.
 */
#include "Models/ZNCharacterProgress.h"

#include "Common/ZNDefaultsKeys.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNCharacterStatistics.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNProject.h"
#include "Platform/UserDefaults.h"

namespace zn {

namespace {

} // namespace

// Read from the defaults on each call, so a changed setting applies at the next read without a
// restart.
bool ZNCharacterProgress::isUnitLinePerScriptLine()
{
    return UserDefaults::standard().boolForKey(kZNUnitLinePerScriptLineKey);
}

// An unchecked downcast. It is valid because ZNCharacter derives from this class; using this base
// for another type would make the cast undefined.
const ZNCharacter& ZNCharacterProgress::progressCharacter() const
{
    return static_cast<const ZNCharacter&>(*this);
}

ZNCharacter& ZNCharacterProgress::progressCharacter()
{
    return static_cast<ZNCharacter&>(*this);
}

// Walks all filmed lines and keeps nothing, so each getter below pays for a full pass. Code that
// needs several figures at once can take one result and ask it repeatedly, as
// doneUnitLineProgressInformation does.
ZNCharacterStatistics ZNCharacterProgress::lineStatistics() const
{
    std::vector<ZNCharacterLineFigures> figures;
    for (const ZNFilmedLine* line : progressCharacter().filmedLine())
        figures.push_back({line->numberOfLetters(), line->numberOfWords(), line->isDone()});
    return ZNCharacterStatistics(figures);
}

quint64 ZNCharacterProgress::numberOfLetters() const
{
    return lineStatistics().numberOfLetters();
}

quint64 ZNCharacterProgress::numberOfDoneLetters() const
{
    return lineStatistics().numberOfDoneLetters();
}

quint64 ZNCharacterProgress::numberOfWords() const
{
    return lineStatistics().numberOfWords();
}

quint64 ZNCharacterProgress::numberOfRemainingWords() const
{
    return lineStatistics().numberOfRemainingWords();
}

QString ZNCharacterProgress::doneWordProgressInformation() const
{
    return lineStatistics().doneWordProgressInformation();
}

quint64 ZNCharacterProgress::numberOfScriptLines() const
{
    return lineStatistics().numberOfScriptLines();
}

quint64 ZNCharacterProgress::numberOfRemainingScriptLines() const
{
    return lineStatistics().numberOfRemainingScriptLines();
}

quint64 ZNCharacterProgress::numberOfDoneScriptLines() const
{
    return lineStatistics().numberOfDoneScriptLines();
}

QString ZNCharacterProgress::doneScriptLineProgressInformation() const
{
    return lineStatistics().doneScriptLineProgressInformation();
}

double ZNCharacterProgress::doneScriptLineProgress() const
{
    return lineStatistics().doneScriptLineProgress();
}

double ZNCharacterProgress::numberOfUnitLinesWithoutRounding() const
{
    return lineStatistics().numberOfUnitLinesWithoutRounding();
}

double ZNCharacterProgress::numberOfDoneUnitLinesWithoutRounding() const
{
    return lineStatistics().numberOfDoneUnitLinesWithoutRounding();
}

double ZNCharacterProgress::numberOfUnitLines() const
{
    // Only the grouped mode touches the cached records; the letter mode needs just this
    // character's own lines.
    if (isUnitLinePerScriptLine())
        return ZNCharacterStatistics::groupedUnitLines(unitLineRecords());
    return lineStatistics().letterModeUnitLines();
}

double ZNCharacterProgress::numberOfDoneUnitLines() const
{
    if (isUnitLinePerScriptLine())
        return ZNCharacterStatistics::groupedDoneUnitLines(unitLineRecords());
    return lineStatistics().letterModeDoneUnitLines();
}

double ZNCharacterProgress::numberOfRemainingUnitLines() const
{
    const ZNCharacterStatistics s = lineStatistics();
    // Both modes work from the fresh line statistics here; the grouped records are not consulted.
    return isUnitLinePerScriptLine() ? s.groupedRemainingUnitLines() : s.letterModeRemainingUnitLines();
}

QString ZNCharacterProgress::doneUnitLineProgressInformation() const
{
    const ZNCharacterStatistics s = lineStatistics();
    if (isUnitLinePerScriptLine())
        return s.groupedUnitLineProgressInformation(unitLineRecords());
    return s.letterModeUnitLineProgressInformation();
}

const ZNCharacterUnitLineInfoList& ZNCharacterProgress::unitLineRecords() const
{
    // The records are a cache of the figures, built on the first read after a refresh.
    auto* self = const_cast<ZNCharacterProgress*>(this);
    // A deleted character does not keep answering from old records; they are dropped and grouped
    // again on this read.
    if (progressCharacter().isDeleted())
        self->m_unitLineInfo.reset();
    if (!m_unitLineInfo)
        self->m_unitLineInfo = self->groupProjectLines();
    // The reference points into the cache, so it must not be held across a refresh, an update or
    // dropUnitLineInfo.
    return *m_unitLineInfo;
}

ZNCharacterUnitLineInfoList ZNCharacterProgress::groupProjectLines()
{
    const ZNCharacter* me = &progressCharacter();
    ZNProject* project = me->project();
    if (!project)
        return {};
    // Passes the project's lines unfiltered and for all characters, because grouping depends on
    // which line comes before. The first callback picks out this character's lines, the second
    // tells whether two lines belong together.
    return ZNCharacterUnitLineInfo::unitLineInfoOf(
        project->sortedFilmedLinesWithoutFiltering(), *this,
        [me](const ZNFilmedLine* line) { return line->character() == me; },
        [](const ZNFilmedLine* previous, const ZNFilmedLine* line) {
            // Lines belong together only with the same character and the same parent. For the
            // lines A, A, B, A under one parent, the second A joins the first, but the last A
            // compared with B does not. A null previous line starts a new group.
            return previous && previous->character() == line->character() && previous->parent() == line->parent();
        });
}

void ZNCharacterProgress::updateLineUnitInfo()
{
    // In letter mode nothing is built, and existing records are left as they are.
    if (isUnitLinePerScriptLine())
        m_unitLineInfo = groupProjectLines();
}

void ZNCharacterProgress::refreshNumberOfScriptLinesInfo()
{
    // The order matters: old records go first, new ones are built if the mode needs them, and only
    // then are the keys announced, so observers read current figures.
    m_unitLineInfo.reset();
    updateLineUnitInfo();
    ZNCharacter& me = progressCharacter();
    // The keys match the getter names above. A new derived figure must be added here, or its
    // observers will not hear of a refresh.
    for (const char* key :
         {"numberOfScriptLines", "numberOfRemainingScriptLines", "numberOfDoneScriptLines",
          "doneScriptLineProgressInformation", "doneScriptLineProgress", "numberOfUnitLines", "numberOfDoneUnitLines",
          "numberOfRemainingUnitLines", "doneUnitLineProgressInformation", "numberOfLetters", "numberOfWords",
          "numberOfRemainingWords", "doneWordProgressInformation"})
        me.announce(QString::fromLatin1(key));
}

void ZNCharacterProgress::refreshNumberOfScriptLinesInfoForAllCharactersInContext(ObjectContext* context)
{
    if (!context)
        return;
    for (ZNCharacter* character : context->fetch<ZNCharacter>())
        character->refreshNumberOfScriptLinesInfo();
}

void ZNCharacterProgress::enqueAllUnitLineInfo()
{
    // Offers the current records to the pool for reuse by dequeUnitLineInfo; m_unitLineInfo itself
    // is not reset here.
    if (m_unitLineInfo)
        m_unitLineInfoRecyclePool.put(*m_unitLineInfo);
}

ZNCharacterUnitLineInfoPtr ZNCharacterProgress::dequeUnitLineInfo()
{
    return m_unitLineInfoRecyclePool.take();
}

// Empties the cache and the pool together, so no record is held on to through this object.
// ZNCharacter calls it when it turns into a fault.
void ZNCharacterProgress::dropUnitLineInfo()
{
    m_unitLineInfo.reset();
    m_unitLineInfoRecyclePool.clear();
}

} // namespace zn
