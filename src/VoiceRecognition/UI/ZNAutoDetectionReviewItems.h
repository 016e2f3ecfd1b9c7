#pragma once

// The detection model as the review's views read it. The views show and report; the assistant
// decides (through the delegate interfaces of the views).

#include "Common/SpeechBlocks/ZNWaveFormAudioBlockDescription.h"
#include "Models/ZNAutoDetectionConnection.h"
#include "Models/ZNAutoDetectionImportScriptNode.h"
#include "Models/ZNAutoDetectionScriptNode.h"

#include <QString>

#include <optional>

namespace zn {

// The status of the block's connection; none when it has none.
std::optional<int> znConnectionStatusOfBlock(const ZNWaveFormAudioBlockDescription& block);
// The node's text as its row shows it.
QString znStringRepresentationOfNode(const ZNAutoDetectionScriptNode& node);
// Makes the line's text that of the language.
void znSelectScriptInLanguage(ZNAutoDetectionImportScriptNode& node, const QString& code);

} // namespace zn
