/*
 * Converts a block's times to sample indexes and cuts its own samples out of the full buffer.
 */
#include "Common/SpeechBlocks/ZNWaveFormAudioBlockDescription.h"

#include "Common/Identifiers/NNUUIDv1Generator.h"
#include "Common/SpeechBlocks/ZNWaveFormAnalyzer.h"

#include <algorithm>

namespace zn {

ZNWaveFormAudioBlockDescription::ZNWaveFormAudioBlockDescription() : uuid(uuidString())
{
}

qint64 ZNWaveFormAudioBlockDescription::startInterval() const
{
    return ZNWaveFormAnalyzer::intervalWithTimeSamplingRate(start, samplingRate);
}

qint64 ZNWaveFormAudioBlockDescription::startIntervalWithPadding() const
{
    // A block starting at 0.05 s would begin at sample -400 at 8000 per second; the lower bound
    // makes that 0.
    return std::max<qint64>(0, ZNWaveFormAnalyzer::intervalWithTimeSamplingRate(start - 0.1, samplingRate));
}

qint64 ZNWaveFormAudioBlockDescription::endInterval() const
{
    return ZNWaveFormAnalyzer::intervalWithTimeSamplingRate(end, samplingRate);
}

QByteArray ZNWaveFormAudioBlockDescription::data() const
{
    if (fullData.isNull())
        return {};
    // Samples are two bytes whatever bitDepth says: the assistant always extracts 16-bit mono.
    const qint64 size = fullData.size();
    // At 8000 per second, a block from 1 s to 2 s takes bytes 14400 up to 32000.
    const qint64 from = std::clamp<qint64>(2 * startIntervalWithPadding(), 0, size);
    // With `from` as the lower bound, the copied length cannot be negative.
    const qint64 to = std::clamp<qint64>(2 * endInterval(), from, size);
    return QByteArray(fullData.constData() + from, to - from);
}

} // namespace zn
