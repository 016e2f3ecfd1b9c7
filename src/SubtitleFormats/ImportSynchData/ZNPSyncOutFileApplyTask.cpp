/*
 * Reads a sync text file and moves a project's lines to the times found in it. The run prepares
 * offset, word separator and diff engine, parses the file into captions, diffs lines against
 * captions and walks the result run by run. In a common run a line takes its caption's times; in a
 * changed run the words of its lines and captions are pooled and diffed again, so some matching
 * words can place a line. Diff pairs hold indexes into m_lines and m_captions, so neither may be
 * reordered while pairs are in use. m_placedLines decides which scenes are checked and whether the
 * run succeeds.
 */
#include "SubtitleFormats/ImportSynchData/ZNPSyncOutFileApplyTask.h"

#include "Common/StringDiff/OTStringDiffForCaptionSynch.h"
#include "Common/WordSeparator/ZNWordSeparator.h"
#include "Common/WordSeparator/ZNWordSeparatorFactory.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNWord.h"
#include "SubtitleFormats/SubtitleFormatsLog.h"
#include "Common/Files/ZNTextDecoding.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <limits>

namespace zn {

namespace {

// Gives an empty list both for a null line and for a line without a default spoken line, so
// callers can loop over the result without checking.
std::vector<ZNWord*> wordsOf(ZNFilmedLine* line)
{
    ZNSpokenLine* spoken = line ? line->currentlyDefaultSpokenLine() : nullptr;
    return spoken ? spoken->sortedWordList() : std::vector<ZNWord*>();
}

// Lines ended by CR LF, LF, CR or a Unicode line or paragraph separator.
QList<QStringView> outFileRows(const QString& text)
{
    // The rows are views into text and own nothing, so the string must outlive the returned list.
    QList<QStringView> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\n' && c != u'\r' && c != QChar(0x2028) && c != QChar(0x2029))
            continue;
        lines << QStringView(text).sliced(start, i - start);
        // Steps over the LF of a CR LF pair. Without it "a\r\nb" would give an extra empty row
        // between "a" and "b", and the row numbers counted in dataRows would run ahead of the
        // file.
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    // The rest after the last break is added even when it is empty, so "a\n" gives the two rows
    // "a" and "" and an empty text gives one empty row.
    lines << QStringView(text).sliced(start);
    return lines;
}

QString joinedWords(const std::vector<ZNWord*>& words)
{
    QStringList names;
    for (const ZNWord* word : words)
        names << word->name().value_or(QString()).trimmed();
    return names.join(QStringLiteral(", "));
}

QString joinedRecords(const ZNWordSyncTimings& records)
{
    QStringList names;
    for (const auto& record : records)
        names << record->word;
    return names.join(QStringLiteral(", "));
}

QString diffDescription(const OTStringDiffCommonPair::List& pairs)
{
    QStringList rows;
    for (const OTStringDiffCommonPair& pair : pairs)
        rows << pair.description();
    return rows.join(u'\n');
}

// Where the words a line's script changed are said before its first matched word: from the
// first of the caption's own words before it that no script word took, or from the caption's
// start when they open the caption. Their letters say nothing of how long they are said.
double openingOfChangedWords(const ZNWordSyncTiming& first, const std::set<const ZNWordSyncTiming*>& taken)
{
    // A record that belongs to no caption has no neighbours to walk over, so its own start is the
    // answer.
    const ZNCaptionSyncTiming* caption = first.caption;
    if (!caption)
        return first.start;
    const ZNWordSyncTimings& own = caption->wordSyncTimings();
    // The record is located by its time, not by its pointer. The search stops at the first own
    // word that starts no earlier than it, and the walk goes back from there.
    auto at = std::find_if(own.begin(), own.end(), [&](const auto& w) { return w->start >= first.start; });
    double start = first.start;
    // With own words A at 1.0, B at 1.5 and C at 2.0 and first being C: if A is taken, the walk
    // passes B and returns 1.5. If neither A nor B is taken, it reaches the front with 1.0 and the
    // caption's start is used when that is earlier still.
    while (at != own.begin()) {
        --at;
        if (taken.count(at->get()))
            return start;
        start = (*at)->start;
    }
    return std::min(start, caption->start);
}

// The same after a line's last matched word, to the caption's end when they close it.
double closingOfChangedWords(const ZNWordSyncTiming& last, const std::set<const ZNWordSyncTiming*>& taken)
{
    const ZNCaptionSyncTiming* caption = last.caption;
    if (!caption)
        return last.end();
    const ZNWordSyncTimings& own = caption->wordSyncTimings();
    // Mirror of the search above: from the back, the first own word that ends no later than the
    // matched one. Stepping the reverse iterator down then moves towards later words.
    auto at = std::find_if(own.rbegin(), own.rend(), [&](const auto& w) { return w->end() <= last.end(); });
    double end = last.end();
    // With own words ending at 3.0, 3.4 and 3.9 and last ending at 3.0: if the third is taken, the
    // result is 3.4. If both later words are free, it is 3.9, or the caption's end when that is
    // later.
    while (at != own.rbegin()) {
        --at;
        if (taken.count(at->get()))
            return end;
        end = (*at)->end();
    }
    return std::max(end, caption->end());
}

} // namespace

// One script line of a changed chunk with its words' matches.
struct ZNPSyncOutFileApplyTask::LineCandidate {
    struct Word {
        double start = 0.0;
        double end = 0.0;
        ZNWord* word = nullptr;
        // Null while no record of the file was matched to this word. A match also replaces start
        // and end with the record's times.
        std::shared_ptr<ZNWordSyncTiming> syncData;
        bool hasSyncData() const { return syncData != nullptr; }
    };
    ZNFilmedLine* filmedLine = nullptr;
    // Set for fully and partly matched lines alike. A line where it stays false keeps the times it
    // had.
    bool timeAdjusted = false;
    std::vector<Word> words;
    // May be filled on a line that was placed too: a partly matched line is both timed and listed
    // as an issue.
    QString issueDescription;

    bool allWordsHaveSyncData() const
    {
        // Also true for a line with no words at all, so the caller has to test for an empty list
        // first.
        return std::all_of(words.begin(), words.end(), [](const Word& w) { return w.hasSyncData(); });
    }
    bool someWordsHaveSyncData() const
    {
        return std::any_of(words.begin(), words.end(), [](const Word& w) { return w.hasSyncData(); });
    }
    double adjustedStartTime() const
    {
        // Without a matched word the result would be this starting value and not a time, so ask
        // only when at least one word has sync data. Unmatched words are passed over because their
        // times still come from the old line.
        double start = std::numeric_limits<double>::max();
        for (const Word& w : words)
            if (w.hasSyncData())
                start = std::min(start, w.start);
        return start;
    }
    double adjustedEndTime() const
    {
        double end = std::numeric_limits<double>::min();
        for (const Word& w : words)
            if (w.hasSyncData())
                end = std::max(end, w.end);
        return end;
    }
    static QString names(const std::vector<Word>& run)
    {
        QStringList out;
        for (const Word& w : run)
            out << w.word->nonMarkdownVisibleText().trimmed(); // a word's text keeps its blank
        return out.join(QStringLiteral(", "));
    }
};

ZNPSyncOutFileApplyTask::ZNPSyncOutFileApplyTask(ZNTaskDocument* document)
    : ZNBaseTask(document), m_diffEngine(std::make_unique<OTStringDiffForCaptionSynch>(nullptr))
{
    m_diffEngine->setSimilarityThreshold(0.98f);
}

// Defined here because the header only forward-declares the diff engine's class, and the
// unique_ptr needs the complete type to delete it.
ZNPSyncOutFileApplyTask::~ZNPSyncOutFileApplyTask() = default;

ZNOutFileTokens ZNPSyncOutFileApplyTask::rowDataFromRawRowString(QStringView row)
{
    ZNOutFileTokens tokens;
    qsizetype start = -1;
    // Runs one step past the last character, so the end of the row counts as a blank and closes a
    // token that reaches it. For "  a  bc" the tokens are cut at 3 and at 7, the row's size,
    // giving "a" and "bc". Runs of blanks make no empty tokens, and a blank row gives an empty
    // list.
    for (qsizetype i = 0; i <= row.size(); ++i) {
        const bool blank = i == row.size() || row[i].isSpace();
        if (blank && start >= 0) {
            tokens << row.sliced(start, i - start);
            start = -1;
        } else if (!blank && start < 0) {
            start = i;
        }
    }
    return tokens;
}

std::optional<ZNCaptionSyncTimings> ZNPSyncOutFileApplyTask::dataRows()
{
    QFile file(m_url);
    if (!file.open(QIODevice::ReadOnly)) {
        setLastError(ZNError(kZNCaptionSyncImportErrorDomain, kZNCaptionSyncImportErrorCode, file.errorString()));
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    // Strict decoding comes first because it can fail. Mac OS Roman gives nearly any byte a
    // character, so trying it first would turn UTF-8 text into wrong letters without an error.
    std::optional<QString> text = decodeStrictUtf8(bytes);
    if (!text) {
        qCInfo(lcSubtitleFormats, "%s Try again with MacOSRoman encoding...", qPrintable(m_url));
        text = decodeText(bytes, "MACINTOSH");
    }
    if (!text) {
        setLastError(ZNError(kZNCaptionSyncImportErrorDomain, kZNCaptionSyncImportErrorCode,
                             QStringLiteral("The file is neither UTF-8 nor Mac OS Roman text.")));
        return std::nullopt;
    }
    ZNCaptionSyncTimings captions;
    // Points at the caption object itself and not at its place in the list, so it stays usable
    // while the list grows.
    ZNCaptionSyncTiming* current = nullptr;
    quint64 number = 1;
    for (const QStringView line : outFileRows(*text)) {
        // Rows that begin with '#' are skipped but still counted below, so originalLineNumber is
        // the row's real position in the file, starting at 1.
        if (!line.startsWith(u'#')) {
            const ZNOutFileTokens tokens = rowDataFromRawRowString(line);
            if (!tokens.isEmpty()) {
                // A row is tried as a caption first and as a word only when that fails. A word
                // joins the latest caption read; one that comes before the first caption is
                // dropped, and so is a row that is neither.
                if (auto caption = ZNCaptionSyncTiming::captionSyncTimingFromPSyncOutComponemts(tokens)) {
                    caption->originalLineNumber = number;
                    current = caption.get();
                    captions.push_back(std::move(caption));
                } else if (auto word = ZNWordSyncTiming::wordSyncTimingFromPSyncOutComponemts(tokens);
                           word && current) {
                    word->originalLineNumber = number;
                    current->addWordSyncTiming(std::move(word));
                }
            }
        }
        ++number;
    }
    const std::shared_ptr<const ZNWordSeparator> separator =
        m_wordSeparator ? m_wordSeparator : ZNWordSeparatorFactory::sharedWordSeparatorFactory().defaultWordSeparator();
    for (const auto& caption : captions) {
        // Captions that came with words are left alone; the rest of the loop makes up words for
        // those without.
        if (!caption->wordSyncTimings().empty())
            continue;
        caption->issue = QStringLiteral("Caption doesn't have child(ren).");
        const std::vector<ZNSeparatedWord> words = separator->wordListWithSentenceString(caption->captionText);
        double start = caption->start;
        // The caption's time is shared out evenly: 2.0 s starting at 10.0 with four words gives
        // 10.0 to 10.5, 10.5 to 11.0 and so on. A text that separates into no words leaves the
        // caption without any, a case the apply steps handle on their own.
        const double each = words.empty() ? 0.0 : caption->duration / double(words.size());
        for (const ZNSeparatedWord& separated : words) {
            auto word = std::make_shared<ZNWordSyncTiming>();
            word->start = start;
            word->setEnd(start + each);
            word->word = separated.word();
            word->originalLineNumber = caption->originalLineNumber;
            word->issue = QStringLiteral("Word timing generated by Zarnel and may not be accurate.");
            qCDebug(lcSubtitleFormats, "Generated %s", qPrintable(word->description()));
            // The next start has to be read before the word is moved into the caption, since the
            // pointer is empty afterwards.
            start = word->end();
            caption->addWordSyncTiming(std::move(word));
        }
    }
    // The shift comes last because the generated words are built from the caption's unshifted
    // start.
    for (const auto& caption : captions)
        caption->shiftTimeBy(m_projectStartOffset);
    return captions;
}

void ZNPSyncOutFileApplyTask::updateStringDiffProgress(double progress)
{
    // The diff fills the part of the bar from 0.1 to 0.8, so a half-done diff shows 0.45. Applying
    // the result takes it from there to 1.0.
    updateProgress(0.1 + 0.7 * progress);
}

void ZNPSyncOutFileApplyTask::raiseIssue(ZNFilmedLine* line, const QString& message)
{
    ZNCaptionSyncIssue issue;
    // The times are read at the moment of the call, so an issue raised after a line was moved
    // carries its new position.
    issue.startTime = line->startTime();
    issue.startTimecode = line->startTimeCode();
    issue.message = message;
    issue.text = line->nonMarkdownVisibleText();
    issue.filmedLineObjectID = line->objectId();
    debug([&] { return QString(message + u'\n'); });
    m_issues.push_back(std::move(issue));
}

bool ZNPSyncOutFileApplyTask::taskMain()
{
    // Clears what an earlier run left behind. Otherwise old placed lines could make a run that
    // matched nothing look successful.
    m_debugInfo.clear();
    m_issues.clear();
    m_captions.clear();
    m_placedLines.clear();
    m_adjusted = 0;
    updateMessage(QStringLiteral("Loading out file..."));
    ObjectContext* context = childManagedObjectContext();
    ZNProject* project = context ? ZNProject::projectInManagedObjectContext(context) : nullptr;
    if (!project)
        return false;
    // An offset given for the document wins over the project's own. Either way this replaces a
    // value set through setProjectStartOffsetTime, which therefore matters only when dataRows is
    // called directly.
    m_projectStartOffset = m_documentStartOffset.value_or(project->masterStartOffsetTime());
    // The similarity is handed over at construction, so one set after the task was created takes
    // effect only through a new engine. The new engine then needs its threshold set again.
    m_diffEngine = std::make_unique<OTStringDiffForCaptionSynch>(m_similarity);
    m_diffEngine->setSimilarityThreshold(0.98f);
    m_lines = project->sortedFilmedLines();
    {
        // The first line's language picks the word separator for the whole file and replaces one
        // set earlier. Without a line, spoken line or language code the default separator is used.
        ZNSpokenLine* first = m_lines.empty() ? nullptr : m_lines.front()->currentlyDefaultSpokenLine();
        ZNLanguage* language = first ? first->language() : nullptr;
        const QString code = language ? language->code().value_or(QString()) : QString();
        ZNWordSeparatorFactory& factory = ZNWordSeparatorFactory::sharedWordSeparatorFactory();
        m_wordSeparator = code.isEmpty() ? factory.defaultWordSeparator() : factory.wordSeparatorForLanguageCode(code);
    }
    // Needs m_projectStartOffset and m_wordSeparator in place, as it uses both to shift captions
    // and to make up missing words.
    std::optional<ZNCaptionSyncTimings> captions = dataRows();
    if (!captions || captions->empty()) {
        setLastError(
            ZNError(kZNCaptionSyncImportErrorDomain, kZNCaptionSyncImportErrorCode,
                    QStringLiteral("No matching synch data found from '%1'").arg(QFileInfo(m_url).fileName())));
        return false;
    }
    if (m_lines.empty()) {
        setLastError(
            ZNError(kZNCaptionSyncImportErrorDomain, kZNCaptionSyncImportErrorCode, QStringLiteral("No Lines")));
        return false;
    }
    m_captions = std::move(*captions);
    debug([&] {
        QStringList described;
        for (const auto& caption : m_captions)
            described << caption->description();
        return QStringLiteral("#### Synch Data\n") + described.join(u'\n') + u'\n';
    });
    matchAndApplyWithSync(m_captions);
    placeScenesAtTheirLines();
    // Cannot divide by zero, since a project without lines has already returned above.
    const double percent = 100.0 * double(m_adjusted) / double(m_lines.size());
    debug([&] {
        return QString(
            QStringLiteral("#### Result\n%1/%2 = %3%\n").arg(m_adjusted).arg(m_lines.size()).arg(percent, 0, 'f', 6));
    });
    writeDebugInfo();
    qCInfo(lcSubtitleFormats, "Result: %zu/%zu = %f%%", m_adjusted, m_lines.size(), percent);
    // Nothing of the file found its place: the project is left as it was.
    if (m_placedLines.empty()) {
        setLastError(
            ZNError(kZNCaptionSyncImportErrorDomain, kZNCaptionSyncImportErrorCode,
                    QStringLiteral("No line of the project matches the sync data of '%1'. No line was changed.")
                        .arg(QFileInfo(m_url).fileName())));
        return false;
    }
    // A cancel ends the apply loop between runs, when some lines may already have moved, so the
    // task must not report success then.
    return !cancelled();
}

void ZNPSyncOutFileApplyTask::writeDebugInfo()
{
    if (!m_saveDebugInfo)
        return;
    const QString folder =
        m_debugFolder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) : m_debugFolder;
    // The ISO time contains colons, which not every file system allows in a name. Both values go
    // in with one arg call, so a "%2" inside the project name is not taken for a placeholder.
    const QString name = QStringLiteral("CaptionSynch_Debug_Info_%1_%2.txt")
                             .arg(m_projectName, QDateTime::currentDateTime().toString(Qt::ISODate))
                             .replace(u':', u'-');
    const QString path = QDir(folder).filePath(name);
    QSaveFile file(path);
    const QByteArray bytes = m_debugInfo.toUtf8();
    // QSaveFile writes to a temporary file and puts it in place only on commit, so a failed write
    // leaves no half-written report. A failure is only logged and does not change the outcome of
    // the task.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        qCWarning(lcSubtitleFormats, "Failed to save debug info to %s. %s",
                  qPrintable(QString(path).replace(QDir::homePath(), QStringLiteral("~"))),
                  qPrintable(file.errorString()));
    }
}

bool ZNPSyncOutFileApplyTask::matchAndApplyWithSync(const ZNCaptionSyncTimings& captions)
{
    updateMessage(QStringLiteral("Comparing..."));
    updateProgress(0.1);
    m_diffEngine->setProgressReporter(this);
    qCInfo(lcSubtitleFormats, "Calculating diff...");
    // Built in the order of m_lines, and right in the order of the captions, so leftIndex and
    // rightIndex of a pair can be used directly on m_lines and m_captions.
    std::vector<const OTComparingString*> left(m_lines.begin(), m_lines.end());
    std::vector<const OTComparingString*> right;
    for (const auto& caption : captions)
        right.push_back(caption.get());
    std::optional<OTStringDiffCommonPair::List> diff = m_diffEngine->diffBetween(left, right);
    // The engine outlives this call, so the reporter is taken off again before the result is
    // looked at, also when there is no diff.
    m_diffEngine->setProgressReporter(nullptr);
    if (!diff)
        return false;
    debug([&] { return QString(QStringLiteral("#### Diff\n") + diffDescription(*diff) + u'\n'); });
    updateMessage(QStringLiteral("Applying synch..."));
    debug([&] { return QString(QStringLiteral("#### Synch Update Process\n")); });
    std::size_t index = 0;
    // Handles differences at the very front, so that the loop below can start on a common pair.
    // With two changed, two common and one changed pair, index goes from 0 to 2 here, then to 4
    // and 5 in a single pass of the loop.
    if (auto changed = OTStringDiffCommonPair::differentPairsOf(*diff, 0); changed && !changed->empty()) {
        applyChangedChunk(*changed);
        index = changed->size();
    }
    while (index < diff->size() && !cancelled()) {
        const OTStringDiffCommonPair::List common =
            OTStringDiffCommonPair::commonPairsOf(*diff, index).value_or(OTStringDiffCommonPair::List());
        applyCommonChunk(common);
        index += common.size();
        // Empty when the diff ends on common pairs; applyChangedChunk then returns at once and
        // index does not move.
        const OTStringDiffCommonPair::List changed =
            OTStringDiffCommonPair::differentPairsOf(*diff, index).value_or(OTStringDiffCommonPair::List());
        applyChangedChunk(changed);
        index += changed.size();
    }
    updateProgress(1.0);
    return true;
}

void ZNPSyncOutFileApplyTask::applyCommonChunk(const OTStringDiffCommonPair::List& chunk)
{
    for (const OTStringDiffCommonPair& pair : chunk) {
        ZNFilmedLine* line = m_lines[std::size_t(pair.leftIndex)];
        const ZNCaptionSyncTiming& caption = *m_captions[std::size_t(pair.rightIndex)];
        debug([&] {
            return QString(QStringLiteral("Line '%1' found and adjusted.\n").arg(line->nonMarkdownVisibleText()));
        });
        // Read before the line is moved, for the case where the caption has no words: a line from
        // 10 to 12 whose caption starts at 15 then runs from 15 to 17.
        const double duration = line->durationTime();
        line->setStartTime(caption.start);
        m_placedLines.insert(line);
        if (!caption.wordSyncTimings().empty()) {
            line->setEnd(caption.end());
        } else {
            line->setDuration(duration);
            raiseIssue(line, QStringLiteral("No sync timing found in the out file. Check the duration."));
        }
        if (!m_applyWordTimings) {
            ++m_adjusted;
        } else {
            const std::vector<ZNWord*> words = wordsOf(line);
            const ZNWordSyncTimings& sync = caption.wordSyncTimings();
            const QString counts = QStringLiteral("Line(%1)=%2, Sync(%3)=%4")
                                       .arg(joinedWords(words))
                                       .arg(words.size())
                                       .arg(joinedRecords(sync))
                                       .arg(sync.size());
            // The ways of timing the words are tried in turn until one succeeds. Equal counts pair
            // word with record directly and hyphen joining raises no issue, while filling and
            // replacing ask the user to check the line. If all fail, the line keeps the caption's
            // start and end but is not counted as adjusted.
            if (words.size() == sync.size()) {
                adjustWordTime(words, sync);
                ++m_adjusted;
            } else if (adjustWordsWithHyphens(words, sync)) {
                debug([&] {
                    return QString(
                        QStringLiteral("Warning: Number of words mismatched but adjusted with hyphen-combining. %1\n")
                            .arg(counts));
                });
                ++m_adjusted;
            } else if (adjustWordsWithFilling(words, sync)) {
                debug([&] {
                    return QString(
                        QStringLiteral(
                            "Warning: Number of words mismatched but adjusted with filling missing sync(s). %1\n")
                            .arg(counts));
                });
                raiseIssue(line, QStringLiteral(
                                     "Warning: Number of words mismatched but adjusted with filling missing sync(s). "
                                     "Please check again. %1")
                                     .arg(counts));
                ++m_adjusted;
            } else if (adjustWordsWithReplacement(words, sync)) {
                debug([&] {
                    return QString(
                        QStringLiteral(
                            "Warning: Number of words mismatched but adjusted with replacing changed part(s). %1\n")
                            .arg(counts));
                });
                raiseIssue(line, QStringLiteral(
                                     "Warning: Number of words mismatched but adjusted with replacing changed part(s). "
                                     "Please check again. %1")
                                     .arg(counts));
                ++m_adjusted;
            } else {
                raiseIssue(line, QStringLiteral("Error: Number of words mismatches. %1").arg(counts));
                qCInfo(lcSubtitleFormats, "Number of words are different: %s (%zu != %zu) %s",
                       qPrintable(line->nonMarkdownVisibleText()), words.size(), sync.size(),
                       qPrintable(joinedRecords(sync)));
            }
        }
    }
}

void ZNPSyncOutFileApplyTask::applyChangedChunk(const OTStringDiffCommonPair::List& chunk)
{
    if (chunk.empty())
        return;
    // Lines and captions of the whole chunk are pooled, so a sentence broken into lines one way in
    // the script and another way in the file can still match word by word.
    std::vector<LineCandidate> candidates;
    std::vector<ZNWord*> words;
    // Runs parallel to words and leads from a diff index back to its line. With lines of three and
    // two words, word 4 has the place (1, 1). Indexes are kept because pointers would break when
    // the vectors grow.
    std::vector<std::pair<std::size_t, std::size_t>> wordPlaces; // candidate, word within it
    ZNWordSyncTimings records;
    for (const OTStringDiffCommonPair& pair : chunk) {
        debug([&] { return QString(QStringLiteral("Changed: %1\n").arg(pair.description())); });
        if (pair.left) {
            LineCandidate candidate;
            candidate.filmedLine = m_lines[std::size_t(pair.leftIndex)];
            const double start = candidate.filmedLine->startTime();
            const double duration = candidate.filmedLine->durationTime();
            for (ZNWord* word : wordsOf(candidate.filmedLine)) {
                LineCandidate::Word w;
                w.word = word;
                // The word's stored start and length are fractions of its line: in a line at 10.0
                // lasting 4.0, a word with 0.25 and 0.5 runs from 11.0 to 13.0.
                w.start = start + word->normalStart().value_or(0.0) * duration;
                w.end = w.start + word->normalDuration().value_or(0.0) * duration;
                // Must come before both push_backs, as the current sizes are the positions the
                // line and the word are about to get.
                wordPlaces.emplace_back(candidates.size(), candidate.words.size());
                candidate.words.push_back(w);
                words.push_back(word);
            }
            candidates.push_back(std::move(candidate));
        } else if (pair.right) {
            const auto& caption = m_captions[std::size_t(pair.rightIndex)];
            if (caption->wordSyncTimings().empty()) {
                // A caption without words enters as one record holding its whole text and time.
                // Its caption pointer does not own the caption and relies on m_captions staying
                // alive.
                auto whole = std::make_shared<ZNWordSyncTiming>();
                whole->start = caption->start;
                whole->duration = caption->duration;
                whole->word = caption->captionText;
                whole->originalLineNumber = caption->originalLineNumber;
                whole->caption = caption.get();
                records.push_back(std::move(whole));
            } else {
                records.insert(records.end(), caption->wordSyncTimings().begin(), caption->wordSyncTimings().end());
            }
        }
    }
    OTStringDiffCommonPair::List diff = wordDiff(words, records);
    debug([&] { return QString(QStringLiteral("Diff: %1\n").arg(diffDescription(diff))); });
    const ZNWordSyncTimings combined = hyphenCombinedSyncDataFromDiffBlocks(diff, records);
    // A changed count is the sign that records were joined. The words must then be diffed again,
    // because the right indexes of the old diff point into the old list.
    if (combined.size() != records.size()) {
        records = combined;
        diff = wordDiff(words, records);
        debug([&] { return QString(QStringLiteral("hyphen-Combined diff: %1\n").arg(diffDescription(diff))); });
    }
    std::set<const ZNWordSyncTiming*> taken;
    for (const OTStringDiffCommonPair& pair : diff) {
        if (!pair.isCommon())
            continue;
        // Each matched word takes over the times of its record. The record is noted in taken, so
        // that a neighbouring line does not stretch over a word that is already matched.
        const auto& [c, w] = wordPlaces[std::size_t(pair.leftIndex)];
        LineCandidate::Word& word = candidates[c].words[w];
        word.syncData = records[std::size_t(pair.rightIndex)];
        word.start = word.syncData->start;
        word.end = word.syncData->end();
        taken.insert(word.syncData.get());
    }
    for (LineCandidate& candidate : candidates) {
        ZNFilmedLine* line = candidate.filmedLine;
        // A line without words has nothing to be timed from.
        if (!candidate.words.empty() && candidate.allWordsHaveSyncData()) {
            // The line spans from the earliest start to the latest end of its records, so records
            // from two captions can time one line.
            line->setStartTime(candidate.adjustedStartTime());
            line->setEnd(candidate.adjustedEndTime());
            if (m_applyWordTimings) {
                ZNWordSyncTimings sync;
                // One record for each word, in the order wordsOf gave them, which is what
                // adjustWordTime expects.
                for (const LineCandidate::Word& w : candidate.words)
                    sync.push_back(w.syncData);
                adjustWordTime(wordsOf(line), sync);
            }
            candidate.timeAdjusted = true;
            debug([&] {
                return QString(
                    QStringLiteral("Line '%1' adjsuted by word diff.\n").arg(line->nonMarkdownVisibleText()));
            });
            ++m_adjusted;
        } else if (candidate.someWordsHaveSyncData()) {
            adjustPartialMatchingLinesTiming(candidate, taken);
            debug([&] {
                return QString(QStringLiteral("Partial matched line '%1' adjsuted by word diff.\n")
                                   .arg(line->nonMarkdownVisibleText()));
            });
        } else {
            candidate.issueDescription =
                QStringLiteral("Error: Couldn't find any matching words from out file for '%1'. Word timing ignore.")
                    .arg(line->nonMarkdownVisibleText());
        }
    }
    // A second pass, so each issue is raised when its line's final times are set. Partly matched
    // lines count as placed here although m_adjusted leaves them out.
    for (LineCandidate& candidate : candidates) {
        ZNFilmedLine* line = candidate.filmedLine;
        if (candidate.timeAdjusted) {
            m_placedLines.insert(line);
        } else {
            // The file says nothing of where it is spoken, so it keeps its own times: stacked
            // after the line before it, a script the file did not match moved whole.
            debug([&] {
                return QString(QStringLiteral("Line '%1' wasn't adjusted.\n").arg(line->nonMarkdownVisibleText()));
            });
        }
        if (!candidate.timeAdjusted || !candidate.issueDescription.isEmpty())
            raiseIssue(line, candidate.issueDescription);
    }
}

void ZNPSyncOutFileApplyTask::placeScenesAtTheirLines()
{
    // A line the file placed before its scene's start would lie outside the scene, which the
    // line editor itself refuses: the scene starts at its earliest line again.
    std::set<ZNScene*> scenes;
    for (ZNFilmedLine* line : m_placedLines)
        if (ZNScene* scene = line->scene())
            scenes.insert(scene);
    for (ZNScene* scene : scenes)
        if (const auto first = scene->minLineStart(); first && scene->startTime() > *first)
            scene->setStart(*first);
}

void ZNPSyncOutFileApplyTask::adjustPartialMatchingLinesTiming(LineCandidate& candidate,
                                                               const std::set<const ZNWordSyncTiming*>& taken)
{
    // Needs at least one matched word, which the caller has checked. The searches below depend on
    // it too, as they use their result without testing for the end.
    double start = candidate.adjustedStartTime();
    double end = candidate.adjustedEndTime();
    QStringList notes;
    QString closing;
    const auto& words = candidate.words;
    if (!words.front().hasSyncData()) {
        std::vector<LineCandidate::Word> run;
        for (const auto& w : words) {
            if (w.hasSyncData())
                break;
            run.push_back(w);
        }
        const auto first = std::find_if(words.begin(), words.end(), [](const auto& w) { return w.hasSyncData(); });
        // The shift is kept apart only to be shown in the note; taking it off sets start to the
        // opening time. With a first match at 12.0 and an opening at 11.2 it is 0.8, and a
        // positive value means the line begins earlier.
        const double shift = start - openingOfChangedWords(*first->syncData, taken);
        notes << QStringLiteral("Opening word chunk (%1) missing. Line start time is adjusted by %2s.")
                     .arg(LineCandidate::names(run))
                     .arg(shift, 0, 'f', 6);
        start -= shift;
    }
    if (!words.back().hasSyncData()) {
        std::vector<LineCandidate::Word> run;
        // Walks backwards, so each word goes in at the front to keep the run in reading order.
        for (auto it = words.rbegin(); it != words.rend() && !it->hasSyncData(); ++it)
            run.insert(run.begin(), *it);
        const auto last = std::find_if(words.rbegin(), words.rend(), [](const auto& w) { return w.hasSyncData(); });
        // Here a positive value means the line ends later: a last match ending at 15.0 and a
        // closing at 15.6 give 0.6.
        const double shift = closingOfChangedWords(*last->syncData, taken) - end;
        closing = QStringLiteral("Closing word chunk (%1) missing. Line end time is adjusted by %2s.")
                      .arg(LineCandidate::names(run))
                      .arg(shift, 0, 'f', 6);
        end += shift;
    }
    candidate.filmedLine->setStartTime(start);
    candidate.filmedLine->setEnd(end);
    // Its matched words say where it is spoken; following the line before it instead put a line
    // with one changed word seconds away from its speech. It is still listed, with what is missing.
    candidate.timeAdjusted = true;
    if (m_applyWordTimings) {
        std::vector<ZNWord*> lineWords;
        ZNWordSyncTimings matched;
        for (const LineCandidate::Word& w : words) {
            lineWords.push_back(w.word);
            // Unmatched words put in a null record, so that matched[i] always belongs to
            // lineWords[i].
            matched.push_back(w.syncData);
        }
        adjustWordTime(lineWords, partlyMatchedSyncTimings(lineWords, matched, start, end));
    }
    // With line timings only a line found by its first and last words would otherwise be listed
    // with no reason: its missing inner words are that reason.
    if (m_applyWordTimings || (notes.isEmpty() && closing.isEmpty())) {
        // A run is written down when the next matched word ends it. One still open after the loop
        // closes the line and is named by the closing note instead.
        std::vector<LineCandidate::Word> run;
        for (const auto& w : words) {
            if (!w.hasSyncData()) {
                run.push_back(w);
                continue;
            }
            if (!run.empty())
                notes << QStringLiteral("Word chunk (%1) missing.").arg(LineCandidate::names(run));
            run.clear();
        }
    }
    // Added last, so that the notes follow the order of the words in the line.
    if (!closing.isEmpty())
        notes << closing;
    if (!notes.isEmpty())
        candidate.issueDescription = notes.join(u' ');
}

} // namespace zn
