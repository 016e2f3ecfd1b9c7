#pragma once

#include "Models/ZNScriptNode.h"

#include <QPointer>

#include <functional>
#include <limits>

class QObject;

namespace zn {

class ZNCharacter;
class ZNFilmedLine;
class ZNLanguage;
class ZNSceneCharacterOption;
class ZNSpokenLine;

// A scene: a root node of the script tree, a named stretch of the timeline holding filmed lines
// and one entry per character that speaks in it. Its end is the latest end of its lines.
class ZNScene : public ZNScriptNode {
public:
    static inline const Attribute<double> Start{"start"};
    static inline const Attribute<qint64> ReelNumber{"reelNumber"};
    static inline const Attribute<qint64> LoopStartNumber{"loopStartNumber"};
    static inline const Attribute<QString> ColourTagHex{"colourTagHex"};
    static inline const ToMany<ZNSceneCharacterOption> CharacterOption{"characterOption"};

    static constexpr qint64 kNotFound = std::numeric_limits<qint64>::max();

    std::optional<double> start() const { return get(Start); }
    void setStart(std::optional<double> v) { set(Start, v); }
    // A number below 1 is stored as no number.
    std::optional<qint64> reelNumber() const { return get(ReelNumber); }
    void setReelNumber(std::optional<qint64> v) { set(ReelNumber, v && *v >= 1 ? v : std::nullopt); }
    std::optional<qint64> loopStartNumber() const { return get(LoopStartNumber); }
    void setLoopStartNumber(std::optional<qint64> v) { set(LoopStartNumber, v && *v >= 1 ? v : std::nullopt); }
    std::optional<QString> colourTagHex() const { return get(ColourTagHex); }
    void setColourTagHex(std::optional<QString> v) { set(ColourTagHex, v); }

    std::vector<ZNSceneCharacterOption*> characterOption() const;
    void addCharacterOption(ZNSceneCharacterOption* option);
    void removeCharacterOption(ZNSceneCharacterOption* option);

    // --- lookups and factories
    static ZNScene* sceneWithUUID(const QString& uuid, ObjectContext* context);
    // "Scene %04lu" numbered after the highest "Scene <n>" title of the context.
    static QString recommendedNameOfNewSceneInContext(ObjectContext* context);

    // --- display
    bool isScene() const override { return true; }
    bool canEditStartTime() const override { return true; }
    bool showCharacterSelector() const override { return false; }
    bool showCueNumber() const override { return false; }
    bool showNumberOfLetters() const override { return true; }
    bool canBeDone() const override { return !isEmptyScene(); }
    bool isSceneDone() const override { return isDone(); }
    std::optional<double> order() const override { return start(); }
    const QString& cueNumber() const { return m_cueNumber; }
    void setCueNumber(const QString& cue) { m_cueNumber = cue; }

    // --- lines
    // By the start of each line's default-language spoken line, then creation time.
    std::vector<ZNScriptNode*> sortedChildList() const override;
    std::vector<ZNFilmedLine*> sortedFilmedLine() const;
    // What the editor shows: lines passing the character filter, without done lines when the
    // user hides them; in line order.
    std::vector<ZNScriptNode*> displayChild() const override;
    std::vector<ZNFilmedLine*> characterFilterEnabledSortedFilmedLines() const;
    std::vector<ZNSpokenLine*> sortedSpokenLinesInLanguage(ZNLanguage* language) const;
    bool isFirstLine(const ZNFilmedLine* line) const;
    bool isLastLine(const ZNFilmedLine* line) const;
    bool isEmptyScene() const { return count(Child) == 0; }
    void updateLanguagesWithLanguageList(const std::vector<ZNLanguage*>& languages);

    // --- times
    double startTime() const { return start().value_or(0.0); }
    // start when there are no lines, else the latest line end.
    double end() const;
    double duration() const { return end() - startTime(); }
    std::optional<double> minLineStart() const;
    double minLineStartTime() const { return minLineStart().value_or(0.0); }
    QString startTimeCode() const override;
    QString endTimeCode() const override;
    QString durationTimeCode() const override;
    // Asks the user what to do with the lines (alert), then changes the start.
    void setStartTimeCode(const QString& text) override;
    bool containsTime(double time) const;
    std::vector<ZNFilmedLine*> checkContainsTime(double time) const;
    std::vector<ZNFilmedLine*> checkContainsTimeForPlayback(double time) const;
    void shiftLinesByTime(double offset);
    void checkEndTimeChange();

    // --- numbering (in memory only)
    qint64 baseLineNumber() const { return m_baseLineNumber; }
    void setBaseLineNumber(qint64 number);
    bool needsToRearrangeLines() const { return m_needsToRearrangeLines; }
    bool rearrangeLinesFrom(double from, double to, bool notifyChildChange);
    bool rearrangeLinesWithStopItemTimeCode(double to, bool notifyChildChange);
    bool rearrangeLinesWithStopItemTimeCode(double to) { return rearrangeLinesWithStopItemTimeCode(to, true); }
    bool rearrangeLines();
    bool rearrangeLinesWithoutNotify();
    void rearrangeChildOrderValues() override;
    // Position in the project's sorted scenes, from 1; kNotFound when not there.
    qint64 sceneNumber() const;

    // --- texts, done state, counts
    void reloadScriptTexts();
    bool isDone() const override;
    quint64 numberOfLetters() const override;
    std::optional<QColor> colourTag() const;
    void setColourTag(const std::optional<QColor>& colour);

    // --- character entries
    const std::vector<ZNSceneCharacterOption*>& sortedSceneCharacterOptions();
    const std::vector<ZNCharacter*>& sortedSceneCharacters();
    QStringList sortedSceneCharacterNames();
    void reloadCharacters();
    bool containsCharacterOptionForCharacter(const ZNCharacter* character) const;
    bool addSceneCharacterOptionForCharacterIfRequired(ZNCharacter* character);
    bool containsLinesOfCharacter(const ZNCharacter* character) const;
    void removeLinesOfCharacter(ZNCharacter* character);
    void updateSceneCharacterOptions();
    ZNSceneCharacterOption* pinnedSceneCharacter() const;

    // --- the timeline's indicator of the scene's range (held weakly)
    QObject* sceneTimeRangeIndicatorView() const { return m_indicatorView.data(); }
    // Removes the observations the previous view registered through the scene, then links view.
    void setSceneTimeRangeIndicatorView(QObject* view);
    void addSceneTimeRangeIndicatorObservation(quint64 token) { m_indicatorObservations.push_back(token); }

    // --- dictionaries
    QVariantMap intermediateDataInDictionary() const override;
    // eachLine, when given, sees each filmed line's dictionary as it is made, as it is in the result.
    QVariantMap cloudCompatibleDictionaryRepresentation(
        const std::function<void(const QVariantMap& line)>& eachLine = nullptr) const;

protected:
    void updateOwnTimeCode() override;
    void awakeFromInsert() override;
    void awakeFromFetch() override;
    void willTurnIntoFault() override;

private:
    void removeIndicatorObservations();

    qint64 m_baseLineNumber = 0;
    bool m_needsToRearrangeLines = true;
    double m_lastSeenEnd = std::numeric_limits<double>::quiet_NaN();
    std::optional<std::vector<ZNSceneCharacterOption*>> m_sortedOptions;
    std::optional<std::vector<ZNCharacter*>> m_sortedCharacters;
    QPointer<QObject> m_indicatorView;
    std::vector<quint64> m_indicatorObservations;
    QString m_cueNumber;
};

} // namespace zn
