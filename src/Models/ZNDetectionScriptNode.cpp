#include "Models/ZNDetectionScriptNode.h"

#include "Models/ZNDetectionConnection.h"

namespace zn {

ZNDetectionConnection* ZNDetectionScriptNode::connection() const
{
    return get(Connection);
}

void ZNDetectionScriptNode::setConnection(ZNDetectionConnection* connection)
{
    set(Connection, connection);
}

ZNDetectionConnection* ZNDetectionScriptNode::mergeConnection() const
{
    return get(MergeConnection);
}

void ZNDetectionScriptNode::setMergeConnection(ZNDetectionConnection* connection)
{
    set(MergeConnection, connection);
}

} // namespace zn
