#include "Models/ZNFilmedLine.h"

#include "Models/ZNCharacter.h"

namespace zn {

ZNCharacter* ZNFilmedLine::character() const
{
    return get(Character);
}

void ZNFilmedLine::setCharacter(ZNCharacter* character)
{
    set(Character, character);
}

} // namespace zn
