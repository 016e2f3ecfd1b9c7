#pragma once

#include "Models/ZNScriptNode.h"

namespace zn {

class ZNLanguage;
class ZNWord;

// The text of a filmed line in one language, with its own timing and its words.
class ZNSpokenLine : public ZNScriptNode {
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
    void addWord(ZNWord* word);
    void removeWord(ZNWord* word);

    // Drops and rebuilds the styled visible text; issue 7 completes it with the styled words.
    void updateVisibleText();
};

} // namespace zn
