#include "Models/ZNCharacter.h"

#include "Common/Identifiers/NNUUIDv1Generator.h"
#include "Models/ZNDetectionSymbol.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNSceneCharacterOption.h"

namespace zn {

std::vector<ZNFilmedLine*> ZNCharacter::filmedLine() const
{
    return get(FilmedLine);
}

std::vector<ZNSceneCharacterOption*> ZNCharacter::sceneOption() const
{
    return get(SceneOption);
}

std::vector<ZNDetectionSymbol*> ZNCharacter::detectionSymbol() const
{
    return get(DetectionSymbol);
}

void ZNCharacter::awakeFromInsert()
{
    setCreatedAt(QDateTime::currentDateTimeUtc());
    setUuid(uuidString());
}

} // namespace zn
