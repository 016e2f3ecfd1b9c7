#include "Models/ZNSceneCharacterOption.h"

#include "Models/ZNCharacter.h"
#include "Models/ZNScene.h"

namespace zn {

ZNCharacter* ZNSceneCharacterOption::character() const
{
    return get(Character);
}

void ZNSceneCharacterOption::setCharacter(ZNCharacter* character)
{
    set(Character, character);
}

ZNScene* ZNSceneCharacterOption::scene() const
{
    return get(Scene);
}

void ZNSceneCharacterOption::setScene(ZNScene* scene)
{
    set(Scene, scene);
}

} // namespace zn
