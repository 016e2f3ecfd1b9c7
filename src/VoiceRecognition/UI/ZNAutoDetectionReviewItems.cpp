#include "VoiceRecognition/UI/ZNAutoDetectionReviewItems.h"

namespace zn {

std::optional<int> znConnectionStatusOfBlock(const ZNWaveFormAudioBlockDescription&)
{
    return std::nullopt;
}

QString znStringRepresentationOfNode(const ZNAutoDetectionScriptNode& node)
{
    if (!node.script.isEmpty())
        return node.script;
    return QStringLiteral("%1 (Empty)").arg(QStringLiteral("*"));
}

void znSelectScriptInLanguage(ZNAutoDetectionImportScriptNode&, const QString&)
{
}

} // namespace zn
