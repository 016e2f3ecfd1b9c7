#pragma once

#include "Common/StringDiff/OTComparingString.h"
#include "Models/ZNScriptNode.h"

#include <QImage>

#include <functional>
#include <limits>

namespace zn {

class ZNCharacter;
class ZNLanguage;
class ZNSceneCharacterOption;
class ZNSpokenLine;

// One cue of one character in a scene; its children are the spoken lines, one per project
// language. Its duration, sort order, done state, anchors and timecode texts are those of its
// spoken line of the default language (the default line): reading them asks that line, writing
// them writes it.
class ZNFilmedLine : public ZNScriptNode, public OTComparingString {
public:
    static inline const Attribute<double> Start{"start"};
    static inline const Attribute<QString> CueNumber{"cueNumber"};
    static inline const Attribute<QString> KeyTTAL{"keyTTAL"};
    static inline const Attribute<bool> Done{"done"}; // legacy: handed to the spoken lines on load
    static inline const ToOne<ZNCharacter> Character{"character"};

    std::optional<double> start() const { return get(Start); }
    void setStart(std::optional<double> v) { set(Start, v); }
    std::optional<QString> cueNumber() const { return get(CueNumber); }
    void setCueNumber(std::optional<QString> v) { set(CueNumber, v); }
    std::optional<QString> keyTTAL() const { return get(KeyTTAL); }
    void setKeyTTAL(std::optional<QString> v) { set(KeyTTAL, v); }
    std::optional<bool> done() const { return get(Done); }
    void setDone(std::optional<bool> v) { set(Done, v); }

    ZNCharacter* character() const;
    void setCharacter(ZNCharacter* character);

    // --- factories and lookups
    // A new line in the scene's context without spoken lines; null (logged) without a scene.
    static ZNFilmedLine* filmedLineWithoutSpokenLinesForCharacter(ZNCharacter* character, ZNScene* scene, double start,
                                                                  const QString& name);
    static ZNFilmedLine* filmedLineWithUUID(const QString& uuid, ObjectContext* context);
    static ZNFilmedLine* filmedLineWithTTALGUID(const QString& key, ObjectContext* context);
    // count copies of this line at its start, each with copies of every spoken line.
    std::vector<ZNFilmedLine*> duplicatedFilmedLines(std::size_t count);

    // --- spoken lines. The cached lines are hints: every read checks the language's role.
    std::vector<ZNSpokenLine*> spokenLines() const;
    ZNSpokenLine* currentlyDefaultSpokenLine() const;
    ZNSpokenLine* secondarySpokenLine() const;
    // Changes nothing: duplicates of a language are repaired when the line is loaded.
    ZNSpokenLine* spokenLineInLanguage(const ZNLanguage* language) const;
    // By language code.
    std::vector<ZNScriptNode*> sortedChildList() const override;
    void updateSpokenLinesWithLanguageList(const std::vector<ZNLanguage*>& languages);
    void notifySpokenLinesCharacterChanges();
    void reloadCharacterList();
    // Keeps one spoken line per language (the one with a text and the most words); the others
    // are deleted. Runs when the line is loaded.
    void repairDuplicatedSpokenLines();

    // --- number in the whole project, from 1; 0 when not numbered (in memory only)
    qint64 lineNumber() const { return m_lineNumber; }
    void setLineNumber(qint64 number);

    // --- timing
    double startTime() const { return start().value_or(0.0); }
    // Also tells the overlays.
    void setStartTime(double start);
    std::optional<double> duration() const;
    // Then the anchored spoken lines follow.
    void setDuration(double duration);
    // The same, for a pass over many lines that has read their current spoken lines already.
    void setDuration(double duration, ZNSpokenLine& current);
    double durationTime() const;
    void setDurationTime(double duration) { setDuration(duration); }
    // The filmed line's own start plus the duration.
    double end() const { return startTime() + durationTime(); }
    void setEnd(double end) { setDuration(end - startTime()); }
    // The default line's absolute start: the sort key of the scene's lines.
    std::optional<double> currentSpokenLineStart() const;
    void setCurrentSpokenLineStart(double start);
    std::optional<double> order() const override { return currentSpokenLineStart(); }
    std::optional<double> minStart() const;
    double minStartTime() const { return minStart().value_or(0.0); }
    // At least 0.03 s and at least every spoken line's minimum.
    double minimumDuration() const;
    double recommendedDuration() const;
    // The scene's start: the timeline moves no line before it.
    double minShiftLimit() const;
    void adjustDuration();
    std::optional<bool> anchorStartTime() const;
    void setAnchorStartTime(bool anchored);
    std::optional<bool> anchorDuration() const;
    void setAnchorDuration(bool anchored);
    QString anchorStartTimeToolTip() const;
    QString anchorDurationToolTip() const;
    QString startTimeCode() const override;
    QString endTimeCode() const override;
    QString durationTimeCode() const override;
    void setStartTimeCode(const QString& text) override;
    void setDurationTimeCode(const QString& text) override;
    void setEndTimeCode(const QString& text) override;
    void multiply(double ratio) override;

    // --- derived values
    QString uniqueKey() const { return uuid().value_or(QString()); }
    ZNFilmedLine* filmedLine() { return this; }
    std::optional<qint64> reelNumber() const;
    void setReelNumber(std::optional<qint64> number);
    std::vector<ZNSceneCharacterOption*> characterOption() const;
    void setCharacterOption(const std::vector<ZNSceneCharacterOption*>& options);
    std::vector<ZNCharacter*> sortedCharacters() const;
    QImage colorCircle() const;
    bool isForcedNarrative() const override;
    bool isHidden() const { return !show().value_or(false); }
    std::vector<ZNScriptNode*> displayChild() const override { return {}; }
    void setDisplayChild(const std::vector<ZNScriptNode*>&) override { }
    bool isDone() const override;
    void setIsDone(bool done) override;
    quint64 numberOfWords() const override;
    void updateFilteredIn() override;
    // Whether the character filter shows the line: its filteredIn as updateFilteredIn would
    // have set it at the project's last filter change (absent counts as YES), worked out when
    // first asked after it; a line made since keeps its stored flag until the next change.
    bool passesCharacterFilter() const;
    // Writes the answer worked out since the last change into filteredIn, as updateFilteredIn
    // would have; a line that has none keeps its flag.
    void storeFilteredIn();

    // --- change notifications (overlays, views); posted for lines of the main thread's context
    void startTimeDidChange();
    void notifyOverlayUpdate();
    void donePropertyDidChange();
    void characterDidChange();

    // --- texts
    QString scriptText() const override;
    // The one entry of a new text: "*" for a blank one, made single-line and composed, the
    // words rebuilt, the line lengthened to what the text needs.
    void setScriptText(const QString& text) override;
    QString secondaryScriptText() const override;
    void setSecondaryScriptText(const QString& text) override;
    std::optional<ZNStyledText> secondaryVisibleText() const override;
    void setSecondaryVisibleText(const ZNStyledText& text) override;
    QString secondaryNonMarkdownVisibleText() const override;
    QString comparingString() const override { return scriptText(); }
    static QString singleLineStringFrom(const QString& text, const ZNLanguage* language);
    void replaceOccurrencesOfString(const QString& search, const QString& replacement, bool caseSensitive);
    bool numberOfWordChangesAfterReplacingOccurrencesOfString(const QString& search, const QString& replacement) const;
    void reloadWordsInLanguages(const std::vector<ZNLanguage*>& languages);
    void duplicateScriptFrom(const ZNLanguage* source, const ZNLanguage* target);

    // --- display state while the project plays
    bool containsTime(double time) const;
    bool checkContainsTime(double time);
    bool bold() const { return m_bold; }
    ZNTextFont font() const override;
    QColor scriptTextColor() const override;

    // --- on-screen option: the same on every spoken line
    std::optional<QString> onScreenOption() const;
    void setOnScreenOption(const std::optional<QString>& option);
    static bool validOnScreenOption(const std::optional<QString>& option);
    static const QStringList& characterOnScreenItemNames();
    static qint64 indexOfCharacterOnScreenOption(const std::optional<QString>& option);
    qint64 indexOfSelectedCharacterOnScreenOption() const;
    void setIndexOfSelectedCharacterOnScreenOption(qint64 index);
    void migrateOnScreenOption();
    qint64 indexOfScreenPosition() const override;
    void setIndexOfScreenPosition(qint64 index) override;

    // --- notes
    std::optional<QString> onScreenNote() const;
    void setOnScreenNote(const std::optional<QString>& note);
    bool hasOnScreenComments() const override;
    QColor onScreenNoteColor() const override;
    QString onScreenNoteToolTip() const override;
    void setNoteForTextField(const std::optional<ZNStyledText>& note) override;
    bool commentsLengthWithinLimit() const override;

    // --- what the script editor shows and edits on a filmed-line row
    bool showOnScreenCommentsTextField() const override { return true; }
    bool showAnchorStartLine() const override { return false; }
    bool showCharacterSelector() const override { return true; }
    bool canChangeCharacter() const override { return false; }
    bool canEditScriptText() const override { return false; }
    bool canEditSecondaryScriptText() const override { return false; }
    bool canEditStartTime() const override { return false; }
    bool canEditEndTime() const override { return false; }
    bool canEditDurationTime() const override { return false; }
    bool showCueNumber() const override { return true; }
    bool showNumberOfLetters() const override { return true; }
    bool showOnOffScreen() const override { return true; }
    bool canEditCue() const override { return false; }
    bool canEditOnScreenNote() const override { return false; }
    bool canEditNote() const override { return false; }
    std::optional<QString> cueNumberForDisplay() const override { return cueNumber(); }
    void setCueNumberForDisplay(const std::optional<QString>& cue) override { setCueNumber(cue); }

    // --- dictionaries
    QVariantMap dictionaryRepresentationForCopy() const override;
    void fillAttributesFromDictionaryRepresentation(const QVariantMap& dictionary) override;
    QVariantMap intermediateDataInDictionary() const override;
    QVariantMap cloudCompatibleDictionaryRepresentation() const;

    // --- neighbours in the whole project
    ZNFilmedLine* nextLineOfAnyCharacter() const;
    ZNFilmedLine* nextLineOfSameCharacter() const;
    // nextLineOfSameCharacter() of each line, with one sort of the project's lines for all of them.
    static std::vector<ZNFilmedLine*> nextLinesOfSameCharacter(const std::vector<ZNFilmedLine*>& lines);
    static ZNFilmedLine* nextFilmedLineOfAnyCharacterAfter(const ZNFilmedLine* line);
    static ZNFilmedLine* prevFilmedLineOfAnyCharacterBefore(const ZNFilmedLine* line);
    static ZNFilmedLine* nextFilmedLineOf(const ZNFilmedLine* line);
    static ZNFilmedLine* prevFilmedLineOf(const ZNFilmedLine* line);
    ZNFilmedLine* nextFilmedLine() const { return nextFilmedLineOf(this); }
    ZNFilmedLine* prevFilmedLine() const { return prevFilmedLineOf(this); }

    // --- end-time adjustment over selected lines, in the given order
    static void adjustEndTimesOfFilmedLines(const std::vector<ZNFilmedLine*>& lines, double margin);
    static void adjustEndTimesToNextStartTimesOfFilmedLines(const std::vector<ZNFilmedLine*>& lines, bool perCharacter);
    static double recommendedDurationForLine(ZNFilmedLine* line, const std::vector<ZNFilmedLine*>& others);
    // The same with the durations durationOf gives, for a caller that sets its lines later.
    static double recommendedDurationForLine(ZNFilmedLine* line, const std::vector<ZNFilmedLine*>& others,
                                             const std::function<double(const ZNFilmedLine*)>& durationOf);

protected:
    void updateOwnTimeCode() override;
    void awakeFromFetch() override;
    bool awakeFromCopy(const ManagedObject& original) override;
    void awakeFromUndelete() override;
    void willTurnIntoFault() override;

private:
    bool postsInterfaceNotifications() const;
    void logUnreadableTimeCode(const char* field) const;
    void deferTimeCodeRefresh(bool whenFirstLine);

    mutable ZNSpokenLine* m_cachedCurrentSpokenLine = nullptr;
    mutable ZNSpokenLine* m_cachedSecondarySpokenLine = nullptr;
    qint64 m_lineNumber = 0;
    bool m_bold = false;
    // The filter round (ZNProject::characterFilterRound) the line's answer belongs to, and the
    // answer worked out for it; none: the stored filteredIn is the answer.
    static quint64 latestFilterRound();
    mutable quint64 m_filterRound = latestFilterRound();
    mutable std::optional<bool> m_filterAnswer;
};

} // namespace zn
