/*
 * Base for the speech detectors: it picks the input, converts between samples and seconds, and
 * passes finished blocks to the entity. The analyze() here only returns an error, so a subclass
 * must fill m_audioBlocks before it calls storeAudioBlocks().
 */
#include "Common/SpeechBlocks/ZNWaveFormAnalyzer.h"

namespace zn {

ZNWaveFormAnalyzer::~ZNWaveFormAnalyzer() = default;

Expected<ZNWaveFormAnalyzer::Blocks> ZNWaveFormAnalyzer::analyze()
{
    return unexpected(
        error(ZNSpeechBlocksError::NotImplemented, QStringLiteral("This analyser does not detect speech.")));
}

double ZNWaveFormAnalyzer::timeWithInterval(quint64 samples) const
{
    return timeWithIntervalSamplingRate(samples, m_samplingRate);
}

qint64 ZNWaveFormAnalyzer::intervalWithTime(double seconds) const
{
    return intervalWithTimeSamplingRate(seconds, m_samplingRate);
}

double ZNWaveFormAnalyzer::timeWithIntervalSamplingRate(quint64 samples, quint32 samplingRate)
{
    return double(samples) / double(samplingRate);
}

qint64 ZNWaveFormAnalyzer::intervalWithTimeSamplingRate(double seconds, quint32 samplingRate)
{
    return static_cast<qint64>(double(samplingRate) * seconds);
}

void ZNWaveFormAnalyzer::storeAudioBlocks()
{
    if (m_waveForm)
        m_waveForm->storeAudioBlocks(m_audioBlocks);
}

void ZNWaveFormAnalyzer::applyFactoryParameters()
{
    // Both setters are virtual, so a subclass can derive its own limits: the VAD analyser turns 5
    // into 0.1 s and 3 into 0.3 s.
    setThreshold(5);
    setTolerance(3);
}

std::optional<QByteArray> ZNWaveFormAnalyzer::input() const
{
    // Raw data that is set but empty still wins over the entity.
    if (m_waveFormData)
        return m_waveFormData;
    if (m_waveForm)
        return m_waveForm->waveFormData();
    return std::nullopt;
}

ZNError ZNWaveFormAnalyzer::error(ZNSpeechBlocksError code, const QString& message)
{
    return ZNError(QString::fromLatin1(kZNSpeechBlocksErrorDomain), static_cast<int>(code), message);
}

} // namespace zn
