/*
 * Cuts the line's text into words and pairs them with the timed words by position, not by content.
 * Surplus timed words are deleted from the end and lacking ones are appended after the last. When
 * the count or a word's length changed and at least two words remain, the whole line is then
 * shared out again by visible length.
 */
#include "Common/WordTimingUpdateLogic/ZNWordTimingUpdaterUsingNumberOfWords.h"

#include "Common/MarkDown/ZNStyledText.h"
#include "Common/WordSeparator/ZNWordSeparator.h"
#include "Common/WordSeparator/ZNWordSeparatorFactory.h"
#include "Common/WordTimingUpdateLogic/ZNWordTimingLine.h"

namespace zn {

// A text with content is passed on untrimmed, so the word ranges count from its real beginning.
QString detail::wordTimingSourceText(const ZNWordTimingLine& line)
{
    const QString text = line.wordTimingText();
    if (text.trimmed().isEmpty())
        return kZNEmptyLinePlaceholder;
    return text;
}

std::vector<ZNSeparatedWord> detail::separatedWordsOf(const ZNWordTimingLine& line)
{
    return ZNWordSeparatorFactory::sharedWordSeparatorFactory()
        .wordSeparatorForLanguageCode(line.wordTimingLanguageCode())
        ->wordListWithSentenceString(wordTimingSourceText(line));
}

bool ZNWordTimingUpdaterUsingNumberOfWords::updateWordTimingsOfLine(ZNWordTimingLine& line, bool endTimeChange)
{
    const std::vector<ZNSeparatedWord> separated = detail::separatedWordsOf(line);
    const std::vector<ZNWordTimingWord*> words = line.sortedTimingWords();
    const std::size_t n = separated.size();
    const std::size_t k = words.size();
    const bool naming = !line.namesWordsAfterTiming();
    bool retimeByLength = false;

    if (n == k) {
        for (std::size_t i = 0; i < n; ++i) {
            ZNWordTimingWord* w = words[i];
            // Read before the renaming, because the length comparison below needs the previous
            // name.
            const QString oldName = w->wordText();
            if (naming)
                w->setWordText(separated[i].word());
            w->setRange(separated[i].range());
            // Only lengths count: "cat" changed to "dog" keeps the times, "cat" changed to "horse"
            // shares the line out again.
            if (oldName.trimmed().size() != separated[i].word().trimmed().size())
                retimeByLength = true;
        }
        if (endTimeChange && k > 0)
            line.setEndTime(words.back()->endTime());
    } else if (n < k) {
        retimeByLength = true;
        double end = line.endTime();
        for (std::size_t i = 0; i < n; ++i) {
            ZNWordTimingWord* w = words[i];
            if (naming)
                w->setWordText(line.wordTextWithString(separated[i].word(), i == n - 1));
            w->setRange(separated[i].range());
            // After the loop this is the end of the last kept word, read before any deletion.
            end = w->endTime();
        }
        // The last word objects go, whichever words the edit took out: the rest are renamed.
        for (std::size_t i = n; i < k; ++i)
            line.deleteTimingWord(words[i]);
        if (n == 0) {
            ZNWordTimingWord* w = line.insertTimingWord();
            const QString name = line.wordTextWithString(QString(), true);
            if (naming)
                w->setWordText(name);
            w->setRange(ZNTextRange{0, name.size()});
            w->setNormalStartValue(0.0);
            w->setNormalDurationValue(1.0);
            line.setDurationTime(0.1);
        } else if (endTimeChange) {
            line.setEndTime(end);
        }
    } else {
        retimeByLength = true;
        // Follows the end of the latest word. If the one old word ends at 10.5 and two new ones
        // last 0.3 and 0.2 seconds, they start at 10.5 and 10.8 and t ends at 11.0.
        double t = line.startTime();
        for (std::size_t i = 0; i < n; ++i) {
            if (i < k) {
                ZNWordTimingWord* w = words[i];
                if (naming)
                    w->setWordText(separated[i].word());
                w->setRange(separated[i].range());
                t = w->endTime();
            } else {
                ZNWordTimingWord* w = line.insertTimingWord();
                if (naming)
                    w->setWordText(line.wordTextWithString(separated[i].word(), i == n - 1));
                w->setRange(separated[i].range());
                w->setStartTime(t);
                w->setDurationTime(separated[i].recommendedDuration());
                // Adds the duration read back from the word, so the next start follows what the
                // line really stored.
                t += w->durationTime();
            }
        }
        // The line only grows.
        if (endTimeChange && t - line.startTime() > line.durationTime())
            line.setEndTime(t);
    }

    // Fetched again because the earlier list may hold deleted words and lacks the inserted ones.
    const std::vector<ZNWordTimingWord*> after = line.sortedTimingWords();
    if (after.size() < 2)
        retimeByLength = false;
    if (retimeByLength) {
        // The sharing measures visible texts, so these must be rebuilt first. It replaces the
        // single word times set above, but the line's new end stays.
        line.updateVisibleText();
        line.resetTimingWordsByLength(line.sortedTimingWords());
    }
    return true;
}

} // namespace zn
