#pragma once

#include "Models/ZNScriptNode.h"

namespace zn {

class ZNCharacter;
class ZNLanguage;
class ZNSpokenLine;

// One cue of one character in a scene; its children are the spoken lines, one per language.
class ZNFilmedLine : public ZNScriptNode {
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

    // Number of the line in the whole project, from 1; 0 when not numbered. In memory only.
    qint64 lineNumber() const { return m_lineNumber; }
    void setLineNumber(qint64 number);

    // Minimal forms of the timing model for the scene and project; issue 7 completes them
    // (default-line cache and repairs, anchors, notifications).
    ZNSpokenLine* currentlyDefaultSpokenLine() const;
    ZNSpokenLine* spokenLineInLanguage(const ZNLanguage* language) const;
    std::optional<double> currentSpokenLineStart() const;
    std::optional<double> order() const override { return currentSpokenLineStart(); }
    double startTime() const { return start().value_or(0.0); }
    double durationTime() const;
    double end() const { return startTime() + durationTime(); }
    std::optional<double> minStart() const;
    bool checkContainsTime(double time);
    void reloadCharacterList();
    void updateSpokenLinesWithLanguageList(const std::vector<ZNLanguage*>& languages);
    bool isDone() const override;
    quint64 numberOfWords() const override;
    QVariantMap cloudCompatibleDictionaryRepresentation() const;

    // filteredIn from the project's character filter, outside undo.
    void updateFilteredIn() override;

private:
    qint64 m_lineNumber = 0;
    bool m_bold = false;
};

} // namespace zn
