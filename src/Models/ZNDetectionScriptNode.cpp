/*
 * Fills a stored script line from a detected one and defines the two relation accessors, which
 * need ZNDetectionConnection as a complete type.
 */
#include "Models/ZNDetectionScriptNode.h"

#include "Models/ZNAutoDetectionScriptNode.h"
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

namespace {

// A null string becomes an absent attribute, while an empty but non-null one stays present.
std::optional<QString> text(const QString& value)
{
    return value.isNull() ? std::nullopt : std::optional<QString>(value);
}

} // namespace

// Overwrites all six attributes, with absent text too; connection and mergeConnection keep what
// they had.
void ZNDetectionScriptNode::updateWithAutoDetectionScriptNode(const ZNAutoDetectionScriptNode& node)
{
    setScript(text(node.script));
    setIndex(node.index);
    setCharacterName(text(node.characterName));
    setOnScreenNote(text(node.onScreenNote));
    setModified(node.modified);
    setProposedForAuotmaticMerge(node.proposedForAuotmaticMerge);
}

} // namespace zn
