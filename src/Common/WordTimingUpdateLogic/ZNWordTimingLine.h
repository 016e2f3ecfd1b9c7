#pragma once

#include "Common/StringDiff/OTComparingString.h"
#include "Common/WordSeparator/ZNTextRange.h"

#include <QString>

#include <vector>

namespace zn {

// The shortest a word may last anywhere words are timed, in seconds.
inline constexpr double kZNMinimumWordDuration = 0.0016;

// What the word-timing updaters need of a word. The spoken line's word implements it; its
// comparing string is its text without the language's trailing delimiter.
class ZNWordTimingWord : public OTComparingString {
public:
    virtual QString wordText() const = 0;
    virtual void setWordText(const QString& text) = 0;
    virtual ZNTextRange range() const = 0;
    virtual void setRange(ZNTextRange range) = 0;
    // Absolute seconds; stored as fractions of the line, so the line's start and duration count.
    virtual double startTime() const = 0;
    virtual void setStartTime(double start) = 0;
    virtual double durationTime() const = 0;
    virtual void setDurationTime(double duration) = 0;
    double endTime() const { return startTime() + durationTime(); }
    // The stored fractions of the line (0 when absent).
    virtual double normalStartValue() const = 0;
    virtual void setNormalStartValue(double fraction) = 0;
    virtual double normalDurationValue() const = 0;
    virtual void setNormalDurationValue(double fraction) = 0;

protected:
    ~ZNWordTimingWord() override = default;
};

// What the word-timing updaters need of a spoken line. Everything runs on the line's own thread.
class ZNWordTimingLine {
public:
    // The line's language code; null when the line has no language.
    virtual QString wordTimingLanguageCode() const = 0;
    virtual QString wordTimingText() const = 0;
    // By position in the text.
    virtual std::vector<ZNWordTimingWord*> sortedTimingWords() const = 0;
    // However many words the line holds, sorted or not.
    virtual std::size_t storedWordCount() const = 0;

    virtual double startTime() const = 0;
    // Moves the line, keeping its duration.
    virtual void setStartTime(double start) = 0;
    virtual double durationTime() const = 0;
    // Never below the line's minimum duration.
    virtual void setDurationTime(double duration) = 0;
    double endTime() const { return startTime() + durationTime(); }
    // The duration becomes end − start, without any minimum.
    virtual void setEndTime(double end) = 0;

    // A new word in the line's context, already on the line (so its times are relative to it).
    virtual ZNWordTimingWord* insertTimingWord() = 0;
    // Takes the word off the line and deletes it.
    virtual void deleteTimingWord(ZNWordTimingWord* word) = 0;
    // The name a word of this text gets: the text ("*" when empty), followed by the language's
    // delimiter unless it is the last word or the language uses none.
    virtual QString wordTextWithString(const QString& text, bool isLast) const = 0;
    // Rebuilds the styled text and the words' names and styles from the text.
    virtual void updateVisibleText() = 0;
    // Shares the whole line among the words by the lengths of their visible texts.
    virtual void resetTimingWordsByLength(const std::vector<ZNWordTimingWord*>& sortedWords) = 0;
    // After an updater changed the words in place: lets the document's views know.
    virtual void wordTimingsDidChange() = 0;
    // True when every word gets its name from the text right after this update, so the
    // updater's own names would be overwritten unseen.
    virtual bool namesWordsAfterTiming() const { return false; }

protected:
    ~ZNWordTimingLine() = default;
};

} // namespace zn
