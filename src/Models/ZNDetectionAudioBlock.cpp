#include "Models/ZNDetectionAudioBlock.h"

#include "Common/SpeechBlocks/ZNWaveFormAudioBlockDescription.h"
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

void ZNDetectionAudioBlock::updateWithAutoDetectionAudioBlockDescription(
    const ZNWaveFormAudioBlockDescription& description)
{
    setStart(description.start);
    setEnd(description.end);
    setPeak(description.peak);
    setConfidence(description.confidence);
    setRecognizedScore(description.recognizedScore);
    setRecognizedText(description.recognizedText.isNull() ? std::nullopt
                                                          : std::optional<QString>(description.recognizedText));
    setSamplingRate(qint64(description.samplingRate));
    setBitDepth(qint64(description.bitDepth));
    setModified(description.modified);
    setProposedForAuotmaticMerge(description.proposedForAuotmaticMerge);
}

} // namespace zn
