/*
 * Finds the character behind a list row, and a character's name; what cannot be found comes back
 * as null or an empty string.
 */
#pragma once

// Helpers shared by the files of the character editor's view controller.

#include "Models/ZNCharacter.h"
#include "Models/ZNSceneCharacterOption.h"
#include "ScriptEditor/ZNObjectArrayController.h"

#include <QString>

namespace zn::charactereditor {

inline ZNCharacter* characterOfRow(const ZNObjectArrayController& list, int row, bool sceneList)
{
    if (row < 0 || row >= int(list.arrangedObjects().size()))
        return nullptr;
    ManagedObject* o = list.arrangedObjects()[std::size_t(row)];
    // Scene list rows hold an option that leads to the character; other lists hold the character
    // itself.
    if (sceneList) {
        auto* option = dynamic_cast<ZNSceneCharacterOption*>(o);
        return option ? option->character() : nullptr;
    }
    return dynamic_cast<ZNCharacter*>(o);
}

inline QString nameOf(const ZNCharacter* c)
{
    return c ? c->name().value_or(QString()) : QString();
}

} // namespace zn::charactereditor
