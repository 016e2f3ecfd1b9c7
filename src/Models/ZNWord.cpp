#include "Models/ZNWord.h"

#include "Common/Identifiers/NNUUIDv1Generator.h"
#include "Models/ZNSpokenLine.h"

namespace zn {

ZNSpokenLine* ZNWord::spokenLine() const
{
    return get(SpokenLine);
}

void ZNWord::setSpokenLine(ZNSpokenLine* line)
{
    set(SpokenLine, line);
}

void ZNWord::awakeFromInsert()
{
    setUuid(uuidString());
}

} // namespace zn
