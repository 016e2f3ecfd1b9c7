// The word timings of a caption-sync import: fractions from out-file records and the repairs
// tried when a line and its caption count their words differently.
#include "Common/StringDiff/OTStringDiffForCaptionSynch.h"
#include "Models/ZNWord.h"
#include "SubtitleFormats/ImportSynchData/ZNPSyncOutFileApplyTask.h"
#include "SubtitleFormats/SubtitleFormatsLog.h"

namespace zn {

namespace {

// rightIndex is a position in the list that wordDiff was given as its right side, so records must
// be that same list in the same order. Callers pass only pairs that have a right side.
std::shared_ptr<ZNWordSyncTiming> recordOf(const OTStringDiffCommonPair& pair, const ZNWordSyncTimings& records)
{
    return records[std::size_t(pair.rightIndex)];
}

void appendRights(ZNWordSyncTimings& out, const OTStringDiffCommonPair::List& run, const ZNWordSyncTimings& records)
{
    for (const OTStringDiffCommonPair& pair : run)
        if (pair.right)
            out.push_back(recordOf(pair, records));
}

// Records for the script words of a run, sharing [from, to] evenly.
void spread(ZNWordSyncTimings& out, const std::vector<const ZNWord*>& words, double from, double to, quint64 lineNumber,
            const QString& issue, bool visibleText)
{
    double start = from;
    // The time is shared by count, not by word length: four words over 2.0 to 3.0 get 0.25 each
    // and start at 2.0, 2.25, 2.5 and 2.75.
    const double each = (to - from) / double(words.size());
    for (const ZNWord* word : words) {
        auto record = std::make_shared<ZNWordSyncTiming>();
        record->start = start;
        record->duration = each;
        record->word = visibleText ? word->nonMarkdownVisibleText() : word->comparingString();
        record->originalLineNumber = lineNumber;
        record->issue = issue;
        qCDebug(lcSubtitleFormats, "Word '%s' %s (%f ~ %f)", qPrintable(record->word),
                visibleText ? "replaced" : "filled", record->start, record->end());
        start = record->end();
        out.push_back(std::move(record));
    }
}

QString describe(const OTStringDiffCommonPair::List& diff)
{
    QStringList rows;
    for (const OTStringDiffCommonPair& pair : diff)
        rows << pair.description();
    return rows.join(u'\n');
}

} // namespace

// Script words are the left side and sync records the right, so in the repairs pair.left is a
// script word and pair.rightIndex a position in sync. Without an engine or a result the diff is
// empty; each repair then builds an empty list, which can't match a line that has words, and
// returns false.
OTStringDiffCommonPair::List ZNPSyncOutFileApplyTask::wordDiff(const std::vector<ZNWord*>& words,
                                                               const ZNWordSyncTimings& sync) const
{
    std::vector<const OTComparingString*> left(words.begin(), words.end());
    std::vector<const OTComparingString*> right;
    for (const auto& record : sync)
        right.push_back(record.get());
    if (!m_diffEngine)
        return {};
    return m_diffEngine->diffBetween(left, right).value_or(OTStringDiffCommonPair::List());
}

// Turns record times into fractions of the span from the first record's start to the last one's
// end. Records of 10.0 to 10.5 and 10.5 to 12.0 span 2.0, so the words get start 0 and duration
// 0.25, then start 0.25 and duration 0.75. Word i takes record i; if the counts differ nothing
// changes.
void ZNPSyncOutFileApplyTask::adjustWordTime(const std::vector<ZNWord*>& words, const ZNWordSyncTimings& sync)
{
    if (words.empty() || sync.size() != words.size())
        return;
    const double first = sync.front()->start;
    const double span = sync.back()->end() - first;
    // Both values below are divided by span, so this also keeps out a zero or negative one. The
    // words then keep the timing they had.
    if (span <= 0.07) {
        qCInfo(lcSubtitleFormats, "Duration(%f) is too short!", span);
        return;
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
        words[i]->setNormalStart((sync[i]->start - first) / span);
        words[i]->setNormalDuration(sync[i]->duration / span);
    }
}

// Handles a hyphenated script word that the records hold in pieces, such as "well-known" against
// "well" and "known". The joined list is used only if it has exactly one record for each word.
bool ZNPSyncOutFileApplyTask::adjustWordsWithHyphens(const std::vector<ZNWord*>& words, const ZNWordSyncTimings& sync)
{
    const OTStringDiffCommonPair::List diff = wordDiff(words, sync);
    debug([&] { return QString(QStringLiteral("hyphen-test with diff: %1\n").arg(describe(diff))); });
    const ZNWordSyncTimings combined = hyphenCombinedSyncDataFromDiffBlocks(diff, sync);
    if (!words.empty() && combined.size() == words.size()) {
        debug([&] {
            QStringList described;
            for (const auto& record : combined)
                described << record->description();
            return QStringLiteral("Combined Sync: %1\n").arg(described.join(QStringLiteral(", ")));
        });
        adjustWordTime(words, combined);
        return true;
    }
    debug([&] { return QString(QStringLiteral("hyphen-test failed.\n")); });
    return false;
}

// Walks the diff in turns of a common run and a changed run. With "a", then "well-known" against
// "well" and "known", then "idea", out becomes the record of "a", one joined record and the record
// of "idea": three records for three words.
ZNWordSyncTimings
ZNPSyncOutFileApplyTask::hyphenCombinedSyncDataFromDiffBlocks(const OTStringDiffCommonPair::List& diff,
                                                              const ZNWordSyncTimings& records)
{
    ZNWordSyncTimings out;
    std::size_t position = 0;
    while (position < diff.size()) {
        const auto common =
            OTStringDiffCommonPair::commonPairsOf(diff, position).value_or(OTStringDiffCommonPair::List());
        appendRights(out, common, records);
        position += common.size();
        const auto changed =
            OTStringDiffCommonPair::differentPairsOf(diff, position).value_or(OTStringDiffCommonPair::List());
        if (changed.empty())
            continue;
        bool hyphen = false;
        // One hyphen anywhere among the run's script words is enough, and then all records of the
        // run become one. A second script word in that run gets no record of its own, which the
        // caller's count check can catch.
        for (const OTStringDiffCommonPair& pair : OTStringDiffCommonPair::removedDiffPairsIn(changed))
            hyphen = hyphen || pair.left->comparingString().contains(u'-');
        ZNWordSyncTimings added;
        appendRights(added, changed, records);
        if (!hyphen)
            out.insert(out.end(), added.begin(), added.end());
        else if (auto one = ZNWordSyncTiming::combinedSyncTimings(added, QStringLiteral("-")))
            out.push_back(std::move(one));
        position += changed.size();
    }
    return out;
}

bool ZNPSyncOutFileApplyTask::adjustWordsWithFilling(const std::vector<ZNWord*>& words, const ZNWordSyncTimings& sync)
{
    const OTStringDiffCommonPair::List diff = wordDiff(words, sync);
    qCDebug(lcSubtitleFormats, "Missing sync(s) check diff: %s", qPrintable(describe(diff)));
    // The test for an empty sync has to stand before the front() calls below; canFillMissingSyncs
    // doesn't cover it, as it accepts an empty diff.
    if (sync.empty() || !canFillMissingSyncs(diff))
        return false;
    // The caption's start leaves room for words missing ahead of the first record. If the caption
    // starts at 5.0 and the first record at 5.4, one missing word gets 5.0 to 5.4. Without a
    // caption there is no such gap and the word stays unfilled.
    const ZNCaptionSyncTiming* caption = sync.front()->caption;
    const ZNWordSyncTimings filled = filledSyncTimings(diff, sync, caption ? caption->start : sync.front()->start);
    if (words.empty() || filled.size() != words.size())
        return false;
    adjustWordTime(words, filled);
    return true;
}

// time is the end of the last matched record, and the words of a gap share what lies between it
// and the next matched one. With one record ending at 1.2 and the next starting at 1.8, two
// missing words get 1.2 to 1.5 and 1.5 to 1.8.
ZNWordSyncTimings ZNPSyncOutFileApplyTask::filledSyncTimings(const OTStringDiffCommonPair::List& diff,
                                                             const ZNWordSyncTimings& records, double captionStartTime)
{
    ZNWordSyncTimings out;
    double time = captionStartTime;
    const ZNCaptionSyncTiming* caption = nullptr;
    std::size_t position = 0;
    auto takeCommon = [&](const OTStringDiffCommonPair::List& common) {
        appendRights(out, common, records);
        if (!common.empty()) {
            const auto& last = recordOf(common.back(), records);
            time = last->end();
            caption = last->caption;
        }
    };
    const auto first = OTStringDiffCommonPair::commonPairsOf(diff, 0).value_or(OTStringDiffCommonPair::List());
    takeCommon(first);
    position = first.size();
    while (position < diff.size()) {
        const auto run =
            OTStringDiffCommonPair::differentPairsOf(diff, position).value_or(OTStringDiffCommonPair::List());
        position += run.size();
        std::vector<const ZNWord*> missing;
        for (const OTStringDiffCommonPair& pair : OTStringDiffCommonPair::removedDiffPairsIn(run))
            missing.push_back(dynamic_cast<const ZNWord*>(pair.left));
        std::erase(missing, nullptr);
        const auto common =
            OTStringDiffCommonPair::commonPairsOf(diff, position).value_or(OTStringDiffCommonPair::List());
        if (!common.empty()) {
            // Without time between the neighbours the words are left out rather than given zero
            // length. The list is then shorter than the line, and adjustWordsWithFilling returns
            // false.
            const double next = recordOf(common.front(), records)->start;
            if (time < next && !missing.empty())
                spread(out, missing, time, next, caption ? caption->originalLineNumber : 0,
                       QStringLiteral("Filled word"), false);
            takeCommon(common);
            position += common.size();
        } else {
            // Words after the last match may run up to the caption's end: if the last record ends
            // at 2.6 and the caption at 3.0, two words get 0.2 each. If nothing matched, caption
            // is null and nothing is filled.
            if (caption && !missing.empty() && caption->end() - time > 0.0)
                spread(out, missing, time, caption->end(), 0, QStringLiteral("Filled word"), false);
            break;
        }
    }
    return out;
}

bool ZNPSyncOutFileApplyTask::adjustWordsWithReplacement(const std::vector<ZNWord*>& words,
                                                         const ZNWordSyncTimings& sync)
{
    const OTStringDiffCommonPair::List diff = wordDiff(words, sync);
    qCDebug(lcSubtitleFormats, "Diff for replacement: %s", qPrintable(describe(diff)));
    const ZNWordSyncTimings replaced = replacedSyncTimings(diff, sync, 0.0);
    if (words.empty() || replaced.size() != words.size())
        return false;
    adjustWordTime(words, replaced);
    return true;
}

// A changed run gets one record per script word, spread over the time its own records cover. Two
// script words against one record of 4.0 to 5.0 become 4.0 to 4.5 and 4.5 to 5.0.
ZNWordSyncTimings ZNPSyncOutFileApplyTask::replacedSyncTimings(const OTStringDiffCommonPair::List& diff,
                                                               const ZNWordSyncTimings& records, double)
{
    ZNWordSyncTimings out;
    std::size_t position = 0;
    while (position < diff.size()) {
        const auto common =
            OTStringDiffCommonPair::commonPairsOf(diff, position).value_or(OTStringDiffCommonPair::List());
        appendRights(out, common, records);
        position += common.size();
        const auto run =
            OTStringDiffCommonPair::differentPairsOf(diff, position).value_or(OTStringDiffCommonPair::List());
        if (run.empty())
            continue;
        position += run.size();
        std::vector<const ZNWord*> script;
        for (const OTStringDiffCommonPair& pair : OTStringDiffCommonPair::removedDiffPairsIn(run))
            script.push_back(dynamic_cast<const ZNWord*>(pair.left));
        std::erase(script, nullptr);
        ZNWordSyncTimings theirs;
        appendRights(theirs, run, records);
        if (script.empty())
            continue;
        double from = 0.0;
        double to = 0.0;
        quint64 lineNumber = 0;
        if (!theirs.empty()) {
            from = theirs.front()->start;
            to = theirs.back()->end();
            lineNumber = theirs.front()->caption ? theirs.front()->caption->originalLineNumber : 0;
        } else {
            // Nothing of theirs to take the time of: the gap between the neighbours' records.
            from = out.empty() ? 0.0 : out.back()->end();
            const auto next =
                OTStringDiffCommonPair::commonPairsOf(diff, position).value_or(OTStringDiffCommonPair::List());
            // With no matched record after it the run gets zero length, but its words still
            // receive records, so the count can agree with the line.
            to = next.empty() ? from : recordOf(next.front(), records)->start;
        }
        spread(out, script, from, to, lineNumber, QStringLiteral("Replaced word"), true);
    }
    return out;
}

// matched runs in step with words and is null where a word has no record. With start 0, end 4 and
// matched holding null, a record of 1 to 2, null and null, the first word gets 0 to 1 and the last
// two get 2 to 3 and 3 to 4.
ZNWordSyncTimings ZNPSyncOutFileApplyTask::partlyMatchedSyncTimings(const std::vector<ZNWord*>& words,
                                                                    const ZNWordSyncTimings& matched, double start,
                                                                    double end)
{
    ZNWordSyncTimings out;
    std::vector<const ZNWord*> run;
    double from = start;
    // std::max keeps the duration from going negative when a matched record starts before the
    // previous one ended; the words between them then get zero length.
    auto flush = [&](double to) {
        if (!run.empty())
            spread(out, run, from, std::max(from, to), 0, QStringLiteral("Filled word"), false);
        run.clear();
    };
    for (std::size_t i = 0; i < words.size() && i < matched.size(); ++i) {
        if (!matched[i]) {
            run.push_back(words[i]);
            continue;
        }
        flush(matched[i]->start);
        out.push_back(matched[i]);
        from = matched[i]->end();
    }
    flush(end);
    return out;
}

// filledSyncTimings reads only common and removed pairs, so a record without a script word would
// be dropped unnoticed. One such pair is enough to refuse.
bool ZNPSyncOutFileApplyTask::canFillMissingSyncs(const OTStringDiffCommonPair::List& diff)
{
    return std::none_of(diff.begin(), diff.end(),
                        [](const OTStringDiffCommonPair& pair) { return pair.addedToRight(); });
}

} // namespace zn
