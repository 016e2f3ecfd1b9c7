#include "Models/ZNDetectionAudioBlock.h"

#include "Models/ZNDetectionConnection.h"

namespace zn {

ZNDetectionConnection* ZNDetectionAudioBlock::connection() const
{
    return get(Connection);
}

void ZNDetectionAudioBlock::setConnection(ZNDetectionConnection* connection)
{
    set(Connection, connection);
}

ZNDetectionConnection* ZNDetectionAudioBlock::mergeConnection() const
{
    return get(MergeConnection);
}

void ZNDetectionAudioBlock::setMergeConnection(ZNDetectionConnection* connection)
{
    set(MergeConnection, connection);
}

} // namespace zn
