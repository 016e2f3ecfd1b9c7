/*
 * Small accessors through which the views read a block's connection status and a node's text, and
 * switch a node's language.
 */
#include "VoiceRecognition/UI/ZNAutoDetectionReviewItems.h"

namespace zn {

std::optional<int> znConnectionStatusOfBlock(const ZNWaveFormAudioBlockDescription& block)
{
    // The block holds its connection weakly: lock() keeps it alive during the read, and an expired
    // one counts as none.
    if (const std::shared_ptr<ZNAutoDetectionConnection> connection = block.connection.lock())
        return connection->status;
    return std::nullopt;
}

QString znStringRepresentationOfNode(const ZNAutoDetectionScriptNode& node)
{
    return node.stringRepresentation();
}

void znSelectScriptInLanguage(ZNAutoDetectionImportScriptNode& node, const QString& code)
{
    node.selectScriptInLanguageWithCode(code);
}

} // namespace zn
