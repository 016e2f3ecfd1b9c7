/*
 * Copies a detected block between its saved entity and the plain description, in both directions.
 * Optional attributes become plain values on the way out, with zero, false or a null string for
 * most absent ones.
 */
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

// The original flag and both connections keep their values, as the description is not asked for
// them.
void ZNDetectionAudioBlock::updateWithAutoDetectionAudioBlockDescription(
    const ZNWaveFormAudioBlockDescription& description)
{
    setStart(description.start);
    setEnd(description.end);
    setPeak(description.peak);
    setConfidence(description.confidence);
    setRecognizedScore(description.recognizedScore);
    // A null text is stored as absent, and the restore turns absent back into a null string, so
    // the two directions agree.
    setRecognizedText(description.recognizedText.isNull() ? std::nullopt
                                                          : std::optional<QString>(description.recognizedText));
    setSamplingRate(qint64(description.samplingRate));
    setBitDepth(qint64(description.bitDepth));
    setModified(description.modified);
    setProposedForAuotmaticMerge(description.proposedForAuotmaticMerge);
}

ZNWaveFormAudioBlockDescription ZNDetectionAudioBlock::autoDetectionAudioBlockDescription()
{
    ZNWaveFormAudioBlockDescription block;
    block.uuid = QString();
    block.start = start().value_or(0.0);
    block.end = end().value_or(0.0);
    // Peak is passed on as an optional, so an absent level is not turned into zero as the other
    // numbers are.
    block.peak = peak();
    block.confidence = confidence().value_or(0.0);
    block.recognizedScore = recognizedScore().value_or(0.0);
    block.recognizedText = recognizedText().value_or(QString());
    // Undoes the widening to 64 bits made on saving; an absent rate becomes 0 and is saved as 0 if
    // the description is written back.
    block.samplingRate = quint32(samplingRate().value_or(0));
    block.bitDepth = quint32(bitDepth().value_or(0));
    block.modified = modified().value_or(false);
    block.proposedForAuotmaticMerge = proposedForAuotmaticMerge().value_or(false);
    block.detectionAudioBlock = this;
    return block;
}

} // namespace zn
