#pragma once

#include "Common/WordTimingUpdateLogic/ZNWordTimingLine.h"
#include "Models/ZNScriptNode.h"

#include <QColor>

#include <limits>
#include <memory>

namespace zn {

class ZNCharacter;
class ZNFilmedLine;
class ZNLanguage;
class ZNSceneCharacterOption;
class ZNSeparatedWord;
class ZNWord;

// A spoken line's words in text order as plain values: the visible texts and the timings as
// fractions of the line's duration. Never changed once made, so any thread may read one.
struct ZNSpokenLineWords {
    struct Word {
        ZNStyledText visibleText;
        double normalStart = 0.0;
        double normalDuration = 0.0;
    };
    std::vector<Word> words;

    // Whether these are still the words of a line whose members are these (in its order).
    bool standFor(const std::vector<ManagedObject*>& members) const;

private:
    friend class ZNSpokenLine;
    // What they were read from: each member, in member order, with the values it had.
    std::vector<const ManagedObject*> m_members;
    std::vector<detail::AttributeValues> m_values;
};

// The text of a filmed line in one language, with its own timing and its words. Its start is an
// offset from the filmed line's start; with the start anchor set, moving it moves the filmed
// line (and every spoken line of the cue). Its duration never goes below the filmed line's
// minimum. Word times are fractions of the line, so moving or stretching the line moves and
// stretches its words.
class ZNSpokenLine : public ZNScriptNode, public ZNWordTimingLine {
public:
    static inline const Attribute<double> StartOffset{"startOffset"}; // from the filmed line's start
    static inline const Attribute<double> Duration{"duration"};
    static inline const Attribute<bool> AnchorStartTime{"anchorStartTime"};
    static inline const Attribute<bool> AnchorDuration{"anchorDuration"};
    static inline const Attribute<bool> Done{"done"};
    static inline const Attribute<QString> OnScreenNote{"onScreenNote"};
    static inline const Attribute<QString> OnScreenOption{"onScreenOption"};
    static inline const Attribute<QString> ScreenPosition{"screenPosition"};
    static inline const Attribute<QString> ColourTagHex{"colourTagHex"};
    static inline const Attribute<QString> KeyTTAL{"keyTTAL"};
    static inline const ToOne<ZNLanguage> Language{"language"};
    static inline const ToMany<ZNWord> Word{"word"};

    static constexpr qint64 kNotFound = std::numeric_limits<qint64>::max();

    std::optional<double> startOffset() const { return get(StartOffset); }
    void setStartOffset(std::optional<double> v) { set(StartOffset, v); }
    std::optional<double> duration() const { return get(Duration); }
    void setDuration(std::optional<double> v) { set(Duration, v); }
    std::optional<bool> anchorStartTime() const { return get(AnchorStartTime); }
    void setAnchorStartTime(std::optional<bool> v) { set(AnchorStartTime, v); }
    std::optional<bool> anchorDuration() const { return get(AnchorDuration); }
    void setAnchorDuration(std::optional<bool> v) { set(AnchorDuration, v); }
    std::optional<bool> done() const { return get(Done); }
    void setDone(std::optional<bool> v) { set(Done, v); }
    std::optional<QString> onScreenNote() const { return get(OnScreenNote); }
    void setOnScreenNote(std::optional<QString> v) { set(OnScreenNote, v); }
    std::optional<QString> onScreenOption() const { return get(OnScreenOption); }
    void setOnScreenOption(std::optional<QString> v) { set(OnScreenOption, v); }
    std::optional<QString> screenPosition() const { return get(ScreenPosition); }
    void setScreenPosition(std::optional<QString> v) { set(ScreenPosition, v); }
    std::optional<QString> colourTagHex() const { return get(ColourTagHex); }
    void setColourTagHex(std::optional<QString> v) { set(ColourTagHex, v); }
    std::optional<QString> keyTTAL() const { return get(KeyTTAL); }
    void setKeyTTAL(std::optional<QString> v) { set(KeyTTAL, v); }

    ZNLanguage* language() const;
    void setLanguage(ZNLanguage* language);
    std::vector<ZNWord*> word() const;
    std::optional<quint64> wordObjectCount() const override { return quint64(count(Word)); }
    void addWord(ZNWord* word);
    void removeWord(ZNWord* word);

    // --- factories and lookups
    // A new line of the filmed line in the language, or null (logged) without either. The first
    // line of a filmed line comes from the forced factory. canChangeEndTime: the word-timing
    // updater may change the line's end to fit the text.
    // Words::Later: the caller supplies the words (or calls updateWordListEndTimeChangeAllowed)
    // and then refreshNumberOfWordsLetters, so a loaded line's words are not built only to go.
    enum class Words { FromText, Later };
    static ZNSpokenLine* spokenLine(const QString& text, ZNFilmedLine* filmedLine, double duration,
                                    ZNLanguage* language, bool canChangeEndTime = false, Words words = Words::FromText);
    // The first spoken line of a filmed line: at least 0.1 s, whatever the line's minimum.
    static ZNSpokenLine* spokenLineWithForcedDuration(const QString& text, ZNFilmedLine* filmedLine, double duration,
                                                      ZNLanguage* language, bool canChangeEndTime,
                                                      Words words = Words::FromText);
    static ZNSpokenLine* spokenLineWithUUID(const QString& uuid, ObjectContext* context);
    static ZNSpokenLine* spokenLineWithTTALGUID(const QString& key, ObjectContext* context);
    // A copy under the same filmed line, with copies of the words.
    ZNSpokenLine* duplicateSpokenLine();

    // --- timing: absolute seconds on the project timeline
    ZNFilmedLine* filmedLine() const;
    // The filmed line's start plus the offset; nothing without a filmed line.
    std::optional<double> start() const;
    std::optional<double> end() const;
    double startTime() const override;
    void setStartTime(double start) override { setStart(start); }
    double durationTime() const override { return duration().value_or(0.0); }
    // Never below the filmed line's minimum; anchored lines then follow the default line.
    void setDurationTime(double duration) override;
    void setStart(double start);
    // The duration becomes end − start, without limits.
    void setEnd(double end);
    void setEndTime(double end) override { setEnd(end); }
    std::optional<double> order() const override { return start(); }
    double minShiftLimit() const;
    // What the line's text needs: the separator's minimum, and at least as long as makes its
    // shortest word 0.0016 s.
    double minimumDuration() const;
    double recommendedDuration() const;
    bool canChangeDurationByScriptTextChanges() const;

    QString startTimeCode() const override
    {
        refreshTimeCodeTexts(false);
        return m_startTimeCode.value_or(QString());
    }
    QString endTimeCode() const override
    {
        refreshTimeCodeTexts(false);
        return m_endTimeCode.value_or(QString());
    }
    // Both at one check of the times, for readers of every line.
    std::pair<QString, QString> startAndEndTimeCodes() const
    {
        refreshTimeCodeTexts(false);
        return {m_startTimeCode.value_or(QString()), m_endTimeCode.value_or(QString())};
    }
    QString durationTimeCode() const override
    {
        refreshTimeCodeTexts(true);
        return m_durationTimeCode.value_or(QString());
    }
    // Formatted once, or asked for by a full refresh.
    bool hasCachedEndTimeCode() const { return m_endTimeCode.has_value() || m_timeCodeTextsRefreshed; }
    void setStartTimeCode(const QString& text) override;
    void setDurationTimeCode(const QString& text) override;
    void setEndTimeCode(const QString& text) override;
    void multiply(double ratio) override;

    // --- derived values
    QString uniqueKey() const { return uuid().value_or(QString()); }
    ZNCharacter* character() const;
    std::vector<ZNCharacter*> sortedCharacters() const;
    std::vector<ZNSceneCharacterOption*> characterOption() const;
    void setCharacterOption(const std::vector<ZNSceneCharacterOption*>& options);
    std::optional<qint64> reelNumber() const;
    std::optional<QString> cueNumberForDisplay() const override;
    void setCueNumberForDisplay(const std::optional<QString>& cue) override;
    bool isCurrentlyDefault() const;
    bool shouldShowInOverlay() const;
    bool isForcedNarrative() const override;
    bool hasOnScreenComments() const override;
    bool isDone() const override { return done().value_or(false); }
    // Only stores done: no recursion, no announcement of the parent.
    void setIsDone(bool done) override { setDone(done); }
    std::optional<QColor> colourTag() const;
    void setColourTag(const std::optional<QColor>& colour);
    qint64 indexOfScreenPosition() const override;
    void setIndexOfScreenPosition(qint64 index) override;
    void reloadCharacterList();
    // No words while the text is neither empty nor "*" (logged).
    bool wordMissing() const;

    // --- editor answers
    bool showCharacterSelector() const override { return true; }
    bool canChangeCharacter() const override { return false; }
    bool canEditStartTime() const override { return true; }
    bool canEditEndTime() const override { return true; }
    bool canEditDurationTime() const override { return true; }
    std::vector<ZNScriptNode*> displayChild() const override { return {}; }
    void setDisplayChild(const std::vector<ZNScriptNode*>&) override { }

    // --- text: kept in canonical composition, as the words' ranges count it
    void setScriptText(const QString& text) override;

    // --- words
    std::vector<ZNWord*> sortedWordList() const;
    void updateWordListEndTimeChangeAllowed(bool endTimeChangeAllowed);
    void updateWordList() { updateWordListEndTimeChangeAllowed(true); }
    void normaliseWordTimeValues();
    bool validateWordTimings() const;
    void resetWordTimesByWordLength();
    void resetWordTimesEvenly();
    void doResetWordTimesByWordLengthWithSortedWordList(const std::vector<ZNWord*>& words);
    void doResetWordTimesEvenlyWithSortedWordList(const std::vector<ZNWord*>& words);
    bool needsToUpdateWordTimeDuringMigration() const;
    void updateWordTime();
    // Takes every word off the line and deletes it.
    void removeAllWords();
    void replaceWordsFromOtherSpokenLine(ZNSpokenLine* other);
    void reloadWordTexts();
    QString wordTextWithString(const QString& text, bool isLast) const override;
    QString wordTextWithSeparatedWord(const ZNSeparatedWord& word, bool isLast) const;
    void readjustWordNameByRemovingMarkdownTags();
    void prepareWordsWithStyles();
    // The words as plain values, styled first where they are not. Kept until a word changes,
    // is added or goes, or its style does: readers in bulk take one pointer per line.
    std::shared_ptr<const ZNSpokenLineWords> wordsInTextOrder();
    void invalidateVisibleText() override;
    void updateVisibleText() override;
    void didChangeValue(const QString& key) override;

    void selectFirstWord();
    void unselectAllWords();
    ZNWord* selectedOrFirstWord() const;
    ZNWord* selectedWord() const;
    // Index in sortedWordList of the word starting nearest the time (the earlier on a tie), or
    // kNotFound outside the line's time give or take the margin.
    qint64 indexOfClosestWordAtTime(double time, double margin) const;
    qint64 indexOfPossibleFirstWordOfSplittedNextLine() const;

    // --- word-time editing (main thread)
    void shiftSelectedWordTime(double shift, bool syncMove);
    void changeFirstWordDurationWithShiftTime(double shift);
    void changeLastWordDurationWithShiftTime(double shift);

    // --- dictionaries
    QVariantMap dictionaryRepresentationForCopy() const override;
    void fillAttributesFromDictionaryRepresentation(const QVariantMap& dictionary) override;
    QVariantMap intermediateDataInDictionary() const override;
    QVariantMap cloudCompatibleDictionaryRepresentation() const;

    // --- the timeline's working state (never stored)
    bool isDragging() const { return m_dragging; }
    void setDragging(bool dragging) { m_dragging = dragging; }
    bool shouldShowEditingIndicator() const { return m_shouldShowEditingIndicator; }
    void setShouldShowEditingIndicator(bool show) { m_shouldShowEditingIndicator = show; }
    const QString& cueNumber() const { return m_cueNumber; }
    void setCueNumber(const QString& cue) { m_cueNumber = cue; }

    // --- ZNWordTimingLine
    QString wordTimingLanguageCode() const override;
    QString wordTimingText() const override { return scriptText(); }
    std::vector<ZNWordTimingWord*> sortedTimingWords() const override;
    std::size_t storedWordCount() const override { return count(Word); }
    ZNWordTimingWord* insertTimingWord() override;
    void deleteTimingWord(ZNWordTimingWord* word) override;
    void resetTimingWordsByLength(const std::vector<ZNWordTimingWord*>& sortedWords) override;
    void wordTimingsDidChange() override;
    // While the words are rebuilt: the names follow from the text afterwards, except for "*".
    bool namesWordsAfterTiming() const override;

protected:
    void awakeFromFetch() override;
    bool awakeFromCopy(const ManagedObject& original) override;
    void updateOwnTimeCode() override;
    void willTurnIntoFault() override;

private:
    static ZNSpokenLine* insertLine(ZNFilmedLine* filmedLine);
    ZNWord* insertWordCopy(const ZNWord& source);
    void announceTimeCodesOnScene(bool withAnchor);
    double cueMinimumDuration() const;
    void deferTimeCodeRefresh(bool whenFirstLine);
    void checkLastWordRange(int pass, const std::vector<ZNWord*>& sortedWords) const;
    // The words' names from the text, mark-up taken out; true when their styles are to be
    // prepared after.
    bool readjustWordNames() { return readjustWordNames(sortedWordList()); }
    bool readjustWordNames(const std::vector<ZNWord*>& words);
    void markWordStylesStale();
    // Null when checking finds a word's visible text out of step with its name.
    std::shared_ptr<const ZNSpokenLineWords> readWords(bool checkInStep) const;
    std::shared_ptr<const ZNSpokenLineWords> m_words; // as last read, until a word changes
    // What the minimum duration follows from but the line's own duration: worked out on the
    // first read and dropped when the text, the language, its code, the words or their
    // durations change; the separator table's generation tells when the table was replaced.
    struct MinimumDurationParts {
        double separatorMinimum = 0.0;
        double shortestWord = 0.0;
        quint64 tableGeneration = 0;
    };
    const MinimumDurationParts& minimumDurationParts() const;
    void forgetMinimumDuration() { m_minimumDurationParts.reset(); }
    mutable std::optional<MinimumDurationParts> m_minimumDurationParts;
    void postRefreshUserInterface() const;

    // The three texts as last formatted; formatted again on the first read after the times or
    // the project's time code settings moved. The duration's only when asked for: most readers
    // (a task's copy reads every line once) want the start and end alone.
    void refreshTimeCodeTexts(bool withDuration) const;
    mutable std::optional<QString> m_startTimeCode;
    mutable std::optional<QString> m_endTimeCode;
    mutable std::optional<QString> m_durationTimeCode;
    // What the three texts above were formatted from.
    struct TimeCodeSource {
        double start = 0.0;
        double duration = 0.0;
        float frameRate = 0.0f;
        bool dropFrames = false;
        bool asFeetAndFrames = false;
        bool operator==(const TimeCodeSource&) const = default;
    };
    mutable std::optional<TimeCodeSource> m_timeCodeSource;
    bool m_timeCodeTextsRefreshed = false;
    QString m_cueNumber;
    bool m_dragging = false;
    bool m_shouldShowEditingIndicator = false;
    bool m_rebuildingWords = false;
    bool m_wordsOutOfStep = false; // set by the words of a task's copy (ZNWord::awakeFromCopy)
    friend class ZNWord;
    friend class ZNLanguage;
};

} // namespace zn
