#include "Models/ZNDetectionSymbol.h"

#include "Common/Identifiers/NNUUIDv1Generator.h"
#include "Models/ZNCharacter.h"

namespace zn {

ZNCharacter* ZNDetectionSymbol::character() const
{
    return get(Character);
}

void ZNDetectionSymbol::setCharacter(ZNCharacter* character)
{
    set(Character, character);
}

void ZNDetectionSymbol::awakeFromInsert()
{
    setCreatedAt(QDateTime::currentDateTimeUtc());
    setUuid(uuidString());
}

} // namespace zn
