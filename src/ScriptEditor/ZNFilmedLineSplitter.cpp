/*
 * Splits one filmed line in two at a word boundary. Setting a line gathers one split option for
 * its default spoken line, the master, and one for each other spoken line under it; split() then
 * applies them. The master cut must run first, because it fixes the split time and creates the
 * next line, and the other cuts read both. The line's start and end are recorded when it is set,
 * so durations are measured against the times from before the split.
 */
#include "ScriptEditor/ZNFilmedLineSplitter.h"

#include "Common/Utilities/StringTrimming.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNWord.h"
#include "Platform/ObjectGraph/ZNUndoStep.h"
#include "Platform/UserDefaults.h"
#include "ScriptEditor/ScriptEditorLog.h"

namespace zn {

namespace {

// Moves the words from index k on into a new spoken line under owner holding the rest of the
// text; the kept line keeps the text before the first moving word.
ZNSpokenLine* cutSpokenLine(ZNSpokenLine* line, std::size_t k, ZNFilmedLine* owner)
{
    // Needs 0 < k < number of words, which both callers check first, as words[k] is read
    // unchecked. The list is a local copy, so it stays whole while the loop takes words off the
    // line.
    const std::vector<ZNWord*> words = line->sortedWordList();
    ZNWord* first = words[k];
    const double cut = first->normalStart().value_or(0.0);
    const qint64 position = first->location().value_or(0);
    const QString text = line->name().value_or(QString());
    // The blank before the cut is no part of either line: kept, it showed as a trailing blank and
    // left the last word short of the text's end.
    const QString kept = stringByTrimmingTrailingWhitespaceAndNewlineCharacters(QStringView(text).left(position));
    line->setScriptText(kept);
    line->invalidateVisibleText();
    // Made with a duration of 0.0 and without words: the loop below supplies the words, and each
    // caller sets the duration afterwards.
    ZNSpokenLine* rest =
        ZNSpokenLine::spokenLine(text.mid(position), owner, 0.0, line->language(), false, ZNSpokenLine::Words::Later);
    ObjectContext* context = line->context();
    for (std::size_t i = k; i < words.size(); ++i) {
        ZNWord* old = words[i];
        auto* copy = context->insert<ZNWord>();
        copy->setSpokenLine(rest);
        // Locations and starts are rebased to the new line. If the first moving word has location
        // 12 and start 0.4, a word at location 18 with start 0.7 becomes location 6 with start
        // 0.3.
        copy->setLocation(old->location().value_or(0) - position);
        copy->setLength(old->length());
        copy->setNormalStart(old->normalStart().value_or(0.0) - cut);
        copy->setNormalDuration(old->normalDuration());
        copy->setName(old->name());
        copy->setVisibleText(old->visibleText());
        old->setSpokenLine(nullptr);
        ZNError error;
        if (!context->deleteObject(old, &error))
            qCWarning(lcScriptEditor) << "Cannot drop a moved word:" << error.message;
    }
    return rest;
}

void refreshParts(ZNSpokenLine* line)
{
    // Both split methods set the part's duration before they come here.
    line->invalidateVisibleText();
    line->updateVisibleText();
    line->normaliseWordTimeValues();
}

} // namespace

void ZNFilmedLineSplitter::setFilmedLineToSplit(ZNFilmedLine* line, quint64 indexOfFirstWord)
{
    // A null line leaves no options and zero times, which clear() relies on. The next line of an
    // earlier split is not touched here; clear() drops it separately.
    m_line = line;
    m_master.reset();
    m_slaves.clear();
    m_start = line ? line->startTime() : 0.0;
    m_end = line ? line->end() : 0.0;
    if (!line)
        return;
    line->invalidateVisibleText();
    ZNSpokenLine* master = line->currentlyDefaultSpokenLine();
    if (master)
        m_master.emplace(master, indexOfFirstWord, true);
    for (ZNScriptNode* node : line->sortedChildList()) {
        auto* spoken = dynamic_cast<ZNSpokenLine*>(node);
        if (!spoken)
            continue;
        // splitSlaveLine() compares the cut index with the word count, so a line whose words are
        // missing gets them now.
        if (spoken->wordMissing())
            spoken->updateWordList();
        if (spoken != master)
            m_slaves.emplace_back(spoken, false);
    }
}

ZNLineSplitOption* ZNFilmedLineSplitter::masterSpokenLineSplitOption() const
{
    return m_master ? &*m_master : nullptr;
}

std::vector<ZNLineSplitOption*> ZNFilmedLineSplitter::slaveSpokenLineSplitOptions() const
{
    // Hands out pointers into m_slaves, not copies, so an index changed through them is the one
    // splitSlaveLine() reads.
    std::vector<ZNLineSplitOption*> options;
    for (ZNLineSplitOption& option : m_slaves)
        options.push_back(&option);
    return options;
}

void ZNFilmedLineSplitter::clear()
{
    m_nextLine = nullptr;
    setFilmedLineToSplit(nullptr);
}

bool ZNFilmedLineSplitter::split()
{
    if (!m_line) {
        qCWarning(lcScriptEditor, "No filmed line set!");
        return false;
    }
    ObjectContext* context = m_line->context();
    // Named here, as the split may come from the review window after its command has returned.
    ZNUndoStep step(context, QObject::tr("Split Line"), ZNUndoStep::Naming::KeepInnerName);
    // When the master refuses the cut, the other spoken lines are left alone, as there is no next
    // line to receive their parts.
    const bool done = splitMasterLine();
    if (done) {
        for (const ZNLineSplitOption& option : m_slaves)
            splitSlaveLine(option);
        m_nextLine->updateSpokenLinesWithLanguageList(
            context->fetch<ZNLanguage>({}, {SortDescriptor::by(ZNLanguage::Name)}));
    }
    context->processPendingChanges();
    return done;
}

bool ZNFilmedLineSplitter::splitMasterLine()
{
    if (!m_master)
        return false;
    ZNSpokenLine* master = m_master->spokenLineToSplit();
    const std::vector<ZNWord*> words = master->sortedWordList();
    const quint64 k = m_master->indexOfFirstWordOfSplittedLine();
    // Index 0 would leave the kept part empty, and an index from the word count on would leave the
    // new part empty. Both return before anything is created.
    if (k == 0) {
        qCDebug(lcScriptEditor, "Needs to insert a line before the line?");
        return false;
    }
    if (k >= words.size()) {
        qCDebug(lcScriptEditor, "Needs to insert a line after the line? %llu %zu", k, words.size());
        return false;
    }
    // Read before the cut, which deletes this word.
    m_splitAtTime = words[k]->startTime();
    m_nextLine = ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(m_line->character(), m_line->scene(),
                                                                        m_splitAtTime, QStringLiteral("Next line"));
    if (!m_nextLine)
        return false;
    // An unset preference counts as yes; the cue number is left out only when the key holds false.
    const QVariant retainCue = UserDefaults::standard().objectForKey(QStringLiteral("zn_retain_cue_split_line"));
    if (!retainCue.isValid() || retainCue.toBool())
        m_nextLine->setCueNumber(m_line->cueNumber());
    ZNSpokenLine* rest = cutSpokenLine(master, k, m_nextLine);
    // For a line from 10.0 to 14.0 cut at a word starting at 11.5, the master keeps 1.5 and the
    // rest gets 2.5.
    master->setDuration(m_splitAtTime - master->startTime());
    rest->setDuration(m_end - m_splitAtTime);
    refreshParts(rest);
    refreshParts(master);
    m_nextLine->invalidateVisibleText();
    return true;
}

bool ZNFilmedLineSplitter::splitSlaveLine(const ZNLineSplitOption& option)
{
    ZNSpokenLine* line = option.spokenLineToSplit();
    const std::size_t words = line->sortedWordList().size();
    const quint64 k = option.indexOfFirstWordOfSplittedLine();
    ZNSpokenLine* second = nullptr;
    // All words belong after the cut, so the line itself moves to the next line and a "*" line
    // stands in for it in the first half. The branch below mirrors this when every word stays
    // before the cut.
    if (k == 0) {
        ZNSpokenLine::spokenLine(QStringLiteral("*"), m_line, m_splitAtTime - m_start, line->language(), false);
        line->setParent(m_nextLine);
        line->setDuration(m_end - m_splitAtTime);
        second = line;
    } else if (k >= words) {
        second =
            ZNSpokenLine::spokenLine(QStringLiteral("*"), m_nextLine, m_end - m_splitAtTime, line->language(), false);
        line->setDuration(m_splitAtTime - m_start);
    } else {
        second = cutSpokenLine(line, std::size_t(k), m_nextLine);
        line->setDuration(m_splitAtTime - m_start);
        second->setDuration(m_end - m_splitAtTime);
    }
    refreshParts(second);
    // A line moved whole is both parts at once and has been refreshed already.
    if (second != line)
        refreshParts(line);
    return true;
}

} // namespace zn
