#include "Models/ZNScene.h"

#include "Models/ZNSceneCharacterOption.h"

namespace zn {

std::vector<ZNSceneCharacterOption*> ZNScene::characterOption() const
{
    return get(CharacterOption);
}

void ZNScene::addCharacterOption(ZNSceneCharacterOption* option)
{
    add(CharacterOption, option);
}

void ZNScene::removeCharacterOption(ZNSceneCharacterOption* option)
{
    remove(CharacterOption, option);
}

} // namespace zn
