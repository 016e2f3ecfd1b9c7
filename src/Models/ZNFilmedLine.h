#pragma once

#include "Models/ZNScriptNode.h"

namespace zn {

class ZNCharacter;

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
};

} // namespace zn
