#pragma once

#include "Models/ZNScriptNode.h"

namespace zn {

class ZNSceneCharacterOption;

// A scene: the root nodes of the script tree. Its children are filmed lines.
class ZNScene : public ZNScriptNode {
public:
    static inline const Attribute<double> Start{"start"};
    static inline const Attribute<qint64> ReelNumber{"reelNumber"};
    static inline const Attribute<qint64> LoopStartNumber{"loopStartNumber"};
    static inline const Attribute<QString> ColourTagHex{"colourTagHex"};
    static inline const ToMany<ZNSceneCharacterOption> CharacterOption{"characterOption"};

    std::optional<double> start() const { return get(Start); }
    void setStart(std::optional<double> v) { set(Start, v); }
    std::optional<qint64> reelNumber() const { return get(ReelNumber); }
    void setReelNumber(std::optional<qint64> v) { set(ReelNumber, v); }
    std::optional<qint64> loopStartNumber() const { return get(LoopStartNumber); }
    void setLoopStartNumber(std::optional<qint64> v) { set(LoopStartNumber, v); }
    std::optional<QString> colourTagHex() const { return get(ColourTagHex); }
    void setColourTagHex(std::optional<QString> v) { set(ColourTagHex, v); }

    std::vector<ZNSceneCharacterOption*> characterOption() const;
    void addCharacterOption(ZNSceneCharacterOption* option);
    void removeCharacterOption(ZNSceneCharacterOption* option);
};

} // namespace zn
