// Splitting a line at a word and merging consecutive lines of one character.

#include "Document/Document.h"
#include "Document/ZNDocumentSheets.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNWord.h"
#include "Platform/UserDefaults.h"
#include "ScriptEditor/ScriptEditorLog.h"
#include "ScriptEditor/ZNFilmedLineSplitter.h"
#include "ScriptEditor/ZNScriptEditSupport.h"

#include <optional>

namespace zn {

using namespace scriptedit;

namespace {

// The word the timeline's context menu chose, when it lies on this line.
std::optional<quint64> timelineWordToSplitFrom(const ZNScriptEditTimeline& timeline, const ZNFilmedLine* line)
{
    const ZNSpokenLine* chosen = timeline.spokenLineToSplit();
    const qint64 index = timeline.indexOfWordToSplitLineFrom();
    // A word chosen on another line says nothing about this one.
    if (!chosen || chosen->filmedLine() != line || index == ZNScriptEditTimeline::kNoWordToSplitFrom || index < 0)
        return std::nullopt;
    // The cast to unsigned relies on the check above having turned away negative indexes.
    return quint64(index);
}

} // namespace

// Splits the given line, or the first selected one when line is null. The split point goes either
// to the sheet for confirmation or straight to a ZNFilmedLineSplitter, and both ways end in the
// same refresh once a split has succeeded.
void ZNScriptEditController::startSplitSelectedLineModeFor(ZNFilmedLine* line)
{
    if (!line) {
        const std::vector<ZNFilmedLine*> lines = currentlySelectedFilmedLines();
        line = lines.empty() ? nullptr : lines.front();
    }
    ZNSpokenLine* spoken = line ? line->currentlyDefaultSpokenLine() : nullptr;
    if (!spoken)
        return;
    const std::vector<ZNWord*> words = spoken->sortedWordList();
    // Both halves need at least one word, so a line of one word or none is refused with an alert.
    if (words.size() <= 1) {
        m_document.sheets().showAlertMessageInformativeMessage(tr("Can't split"),
                                                               tr("The selected line is too short."));
        return;
    }
    const qint64 closest = spoken->indexOfClosestWordAtTime(transport().currentTime(), 0.1);
    // The last word, like a negative result, falls back to 0. With five words, a closest index of
    // 3 is kept, while 4 and -1 both become 0.
    const quint64 candidate = closest < 0 || closest >= qint64(words.size()) - 1 ? 0 : quint64(closest);
    auto refresh = [this] {
        if (ZNProject* p = project())
            p->reloadFilmedLines();
        updateChangesToAllUI();
    };
    if (m_splitPointSheet && !m_defaults.boolForKey(QStringLiteral("zn_split_line_without_user_intervention"))) {
        // The refresh lambda holds a plain this, and the sheet may answer after the controller is
        // gone. QPointer then reads as null, so self has to be tested before refresh is called.
        QPointer<ZNScriptEditController> self(this);
        // A word chosen in the timeline on this line wins over the candidate found from the
        // current time.
        m_splitPointSheet(line, timelineWordToSplitFrom(timeline(), line).value_or(candidate),
                          [self, refresh](bool split) {
                              if (self && split)
                                  refresh();
                          });
        return;
    }
    // Without the sheet the proposed word is taken as the user would confirm it.
    qCDebug(lcScriptEditor).nospace() << "Line '" << line->scriptText() << "' split without user review... ("
                                      << candidate << ")";
    ZNFilmedLineSplitter splitter;
    splitter.setFilmedLineToSplit(line, candidate);
    if (splitter.split())
        refresh();
    else
        qCWarning(lcScriptEditor, "Failed to split!");
}

// Splits at once at the word picked in the timeline, with no sheet, and then selects the second
// line.
void ZNScriptEditController::splitSelectedLineFromSelectedWordInTimeline()
{
    const ZNScriptEditTimeline& chosen = timeline();
    ZNSpokenLine* spoken = chosen.spokenLineToSplit();
    if (!chosen.canSplitLineFrom() || !spoken) {
        qCWarning(lcScriptEditor, "Can't split line.");
        return;
    }
    ZNFilmedLine* line = spoken->filmedLine();
    const qint64 index = chosen.indexOfWordToSplitLineFrom();
    // The upper bound comes from the default spoken line of the filmed line, which need not be the
    // spoken line the word was picked on.
    ZNSpokenLine* master = line ? line->currentlyDefaultSpokenLine() : nullptr;
    const qint64 words = master ? qint64(master->sortedWordList().size()) : 0;
    // Index 0 would leave nothing before the split, and an index equal to the word count lies past
    // the end. For four words only 1 to 3 pass.
    if (index <= 0 || index >= words) {
        qCWarning(lcScriptEditor, "Can't split line. Out of bounds %lld", qlonglong(index));
        return;
    }
    ZNFilmedLineSplitter splitter;
    splitter.clear();
    splitter.setFilmedLineToSplit(line, quint64(index));
    if (!splitter.split()) {
        qCWarning(lcScriptEditor, "Failed to split line!");
        return;
    }
    if (ZNProject* p = project())
        p->reloadFilmedLines();
    updateChangesToAllUI();
    ZNFilmedLine* next = splitter.nextLine();
    // The selection is made from a scheduled callback, so the line is tested when that runs; if it
    // is null or deleted by then, the selection stays as it was.
    m_selectSplitLine.schedule(0, [this, next] {
        if (next && !next->isDeleted())
            selectScriptNode(next);
    });
}

// A single line can be merged when its character has a later line to join it with. Several lines
// must belong to one character and follow each other without a gap, in the order given.
bool ZNScriptEditController::canMergeLines(const std::vector<ManagedObject*>& nodes) const
{
    const std::vector<ZNFilmedLine*> lines = ofKind<ZNFilmedLine>(nodes);
    // ofKind keeps only filmed lines, so a smaller count means the list held some other kind of
    // node and is refused as a whole.
    if (lines.empty() || lines.size() != nodes.size())
        return false;
    if (lines.size() == 1)
        return lines.front()->nextLineOfSameCharacter() != nullptr;
    const ZNCharacter* character = lines.front()->character();
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (lines[i]->character() != character) {
            qCDebug(lcScriptEditor, "Multiple Characters...");
            return false;
        }
    const std::vector<ZNFilmedLine*> next = ZNFilmedLine::nextLinesOfSameCharacter(lines);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // Entry i - 1 of next is the successor of line i - 1. If a character has lines A, B, C and
        // D, the list A, B, D fails because the line after B is C.
        if (next[i - 1] != lines[i]) {
            qCDebug(lcScriptEditor, "Not continous");
            return false;
        }
    }
    return true;
}

bool ZNScriptEditController::canMergeSelectedLine() const
{
    // Filtering first means that other kinds of selected objects are ignored here, where
    // canMergeLines alone would refuse them.
    const std::vector<ZNFilmedLine*> lines = ofKind<ZNFilmedLine>(selectedObjects());
    return canMergeLines(std::vector<ManagedObject*>(lines.begin(), lines.end()));
}

void ZNScriptEditController::mergeSelectedLine()
{
    if (!canMergeSelectedLine())
        return;
    std::vector<ZNFilmedLine*> lines = ofKind<ZNFilmedLine>(selectedObjects());
    // canMergeSelectedLine has already established that this next line exists, so no null is
    // pushed.
    if (lines.size() == 1)
        lines.push_back(lines.front()->nextLineOfSameCharacter());
    mergeLines(lines);
}

// Changes the words in place and returns them, so it must run only once per line in a merge; a
// second call would shift and scale them again. Start and duration are fractions of the line and
// are mapped into the given range: start 0.5 in a range from 0.6 lasting 0.4 becomes 0.8. Missing
// values count as zero.
std::vector<ZNWord*> ZNScriptEditController::wordsOf(ZNSpokenLine* line, qint64 startIndex, double rangeStart,
                                                     double rangeDuration)
{
    std::vector<ZNWord*> words = line ? line->sortedWordList() : std::vector<ZNWord*>();
    for (ZNWord* word : words) {
        word->setLocation(word->location().value_or(0) + startIndex);
        word->setNormalStart(word->normalStart().value_or(0.0) * rangeDuration + rangeStart);
        word->setNormalDuration(word->normalDuration().value_or(0.0) * rangeDuration);
    }
    return words;
}

void ZNScriptEditController::mergeLines(std::vector<ZNFilmedLine*> lines)
{
    // The order decides both the joined text and which line survives, since the front one is kept
    // and the others are deleted.
    std::stable_sort(lines.begin(), lines.end(), byCurrentStartThenCreation);
    if (lines.size() < 2) {
        qCDebug(lcScriptEditor, "Too few lines to merge");
        return;
    }
    ZNFilmedLine* first = lines.front();
    const double start = first->startTime();
    double end = start;
    // The line that starts last need not end last: 10 to 20 merged with 12 to 15 must still end at
    // 20.
    for (const ZNFilmedLine* line : lines)
        end = std::max(end, line->end());
    const double duration = end - start;
    // The duration is a divisor below, so a merge without any length stops before anything is
    // changed.
    if (duration <= 0.0)
        return;
    m_languages.rearrangeObjects();
    {
        // Text, words, duration and deletions share one undo group, which closes with this scope
        // before the display is refreshed.
        UndoGroup group(first->context());
        for (ManagedObject* object : m_languages.arrangedObjects()) {
            auto* language = static_cast<ZNLanguage*>(object);
            const QString delimiter = language->useDelimeterBetweenWords().value_or(false)
                                          ? language->delimiter().value_or(QString())
                                          : QString();
            QStringList texts;
            std::vector<ZNWord*> words;
            qint64 offset = 0;
            for (ZNFilmedLine* line : lines) {
                ZNSpokenLine* spoken = line->spokenLineInLanguage(language);
                QString text = spoken ? spoken->name().value_or(QString()) : QString();
                // A missing or blank text still contributes a placeholder, so each merged line
                // leaves a visible piece in the joined text.
                if (text.trimmed().isEmpty())
                    text = QStringLiteral("*");
                texts << text;
                // For lines at 10 to 14 and 16 to 20 the total is 10, so the second line gets
                // range start 0.6 and range duration 0.4.
                const double rangeStart = (line->startTime() - start) / duration;
                const double rangeDuration = line->durationTime() / duration;
                for (ZNWord* word : wordsOf(spoken, offset, rangeStart, rangeDuration))
                    words.push_back(word);
                // This must match the join below, or word locations drift from the text. After
                // "Hello" and a one-character delimiter, the next line's words move by 6.
                offset += text.size() + delimiter.size();
            }
            ZNSpokenLine* target = first->spokenLineInLanguage(language);
            if (!target)
                continue;
            target->setName(texts.join(delimiter));
            // The words move to the surviving line before the other lines are deleted.
            for (ZNWord* word : words)
                word->setSpokenLine(target);
        }
        // Set only after the language loop, which reads the first line's own duration for each
        // language. Set earlier, a first line of 4 in a total of 10 would scale by 1 instead of
        // 0.4.
        first->setDurationTime(duration);
        for (std::size_t i = 1; i < lines.size(); ++i) {
            ZNError error;
            // A failed deletion is only logged; the remaining lines are still processed and the
            // merged text stays.
            if (!context()->deleteObject(lines[i], &error))
                qCWarning(lcScriptEditor) << "Cannot delete a merged line:" << error.message;
        }
    }
    // The deletions are processed first, then the counts, numbering, timelines and selection that
    // depend on the remaining lines are brought up to date.
    context()->processPendingChanges();
    first->refreshNumberOfWordsLetters();
    first->invalidateVisibleText();
    first->requestUpdateVisibleText();
    if (ZNProject* p = project())
        p->refreshLines();
    m_treeModel.rearrangeObjects();
    requestLineNumbering();
    timeline().forceReloadTimelines();
    ZNCharacter::refreshNumberOfScriptLinesInfoForAllCharactersInContext(context());
    selectScriptNode(first);
}

} // namespace zn
