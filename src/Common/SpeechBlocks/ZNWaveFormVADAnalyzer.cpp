#include "Common/SpeechBlocks/ZNWaveFormVADAnalyzer.h"

#include "Common/SpeechBlocks/VoiceActivityDetector.h"

#include <QtEndian>

#include <algorithm>
#include <vector>

namespace zn {

namespace {

constexpr int kAggressiveness = 3;

} // namespace

ZNWaveFormVADAnalyzer::ZNWaveFormVADAnalyzer()
{
    prepareVAD();
}

ZNWaveFormVADAnalyzer::ZNWaveFormVADAnalyzer(std::unique_ptr<VoiceActivityDetector> detector)
    : m_detector(std::move(detector))
{
}

ZNWaveFormVADAnalyzer::~ZNWaveFormVADAnalyzer() = default;

void ZNWaveFormVADAnalyzer::prepareVAD()
{
    m_detector = VoiceActivityDetector::createWebRtc(kAggressiveness);
}

void ZNWaveFormVADAnalyzer::setDetector(std::unique_ptr<VoiceActivityDetector> detector)
{
    m_detector = std::move(detector);
}

std::unique_ptr<ZNWaveFormVADAnalyzer> ZNWaveFormVADAnalyzer::analyzerWithWaveForm(ZNAnalyzableWaveForm* waveForm)
{
    auto analyzer = std::make_unique<ZNWaveFormVADAnalyzer>();
    analyzer->setWaveForm(waveForm);
    analyzer->applyFactoryParameters();
    return analyzer;
}

std::unique_ptr<ZNWaveFormVADAnalyzer> ZNWaveFormVADAnalyzer::analyzerWithData(QByteArray data)
{
    auto analyzer = std::make_unique<ZNWaveFormVADAnalyzer>();
    analyzer->setWaveFormData(std::move(data));
    analyzer->applyFactoryParameters();
    return analyzer;
}

qint32 ZNWaveFormVADAnalyzer::frameLength() const
{
    return static_cast<qint32>(double(samplingRate()) * m_frameDuration);
}

void ZNWaveFormVADAnalyzer::setThreshold(double threshold)
{
    m_minimumAudioBlockLength = threshold * 0.02;
    ZNWaveFormAnalyzer::setThreshold(threshold);
}

void ZNWaveFormVADAnalyzer::setTolerance(double tolerance)
{
    m_audioBlockMergeThreshold = tolerance * 0.1;
    ZNWaveFormAnalyzer::setTolerance(tolerance);
}

Expected<ZNWaveFormAnalyzer::Blocks> ZNWaveFormVADAnalyzer::analyze()
{
    const std::optional<QByteArray> data = input();
    if (!data)
        return unexpected(error(ZNSpeechBlocksError::NoInput, QStringLiteral("There is no waveform to analyse.")));
    // Without a detector every frame would read as silence: that is no answer, not "no speech".
    if (!m_detector)
        return unexpected(error(ZNSpeechBlocksError::NoDetector, QStringLiteral("The voice-activity detector could not be created.")));
    const bool wide = bitDepth() == 16;
    const qint64 count = wide ? data->size() / 2 : data->size();
    if (count == 0)
        return unexpected(error(ZNSpeechBlocksError::EmptyInput, QStringLiteral("The waveform holds no samples.")));
    const quint32 rate = samplingRate();
    const qint32 length = frameLength();
    if (length <= 0)
        return unexpected(error(ZNSpeechBlocksError::DetectorFailed,
                                QStringLiteral("Cannot analyse audio at %1 samples per second.").arg(rate)));

    Blocks blocks;
    std::optional<ZNWaveFormAudioBlockDescription> open;
    std::vector<qint16> frame(static_cast<size_t>(length));
    const char* bytes = data->constData();
    for (qint64 i = 0; i < count; i += length) {
        const qint64 available = std::min<qint64>(length, count - i);
        for (qint64 k = 0; k < available; ++k) {
            frame[size_t(k)] = wide ? qFromLittleEndian<qint16>(bytes + 2 * (i + k))
                                    : static_cast<qint16>(static_cast<qint8>(bytes[i + k]) * 256);
        }
        std::fill(frame.begin() + available, frame.end(), qint16(0));

        const int answer = m_detector->process(int(rate), frame.data(), frame.size());
        if (answer < 0) {
            return unexpected(error(ZNSpeechBlocksError::DetectorFailed,
                                    QStringLiteral("The voice-activity detector refused %1-sample frames at %2 samples per second.")
                                        .arg(length)
                                        .arg(rate)));
        }
        if (answer == 1 && !open) {
            open.emplace();
            open->fullData = waveFormData().value_or(QByteArray());
            open->start = timeWithInterval(quint64(i));
            open->samplingRate = rate;
        } else if (answer != 1 && open) {
            open->end = timeWithInterval(quint64(i));
            blocks.push_back(std::move(*open));
            open.reset();
        }
    }
    if (open) {
        open->end = timeWithInterval(quint64(count));
        blocks.push_back(std::move(*open));
    }

    m_audioBlocks = std::move(blocks);
    optimizeAudioBlocks();
    // A block the detector ended includes its hangover; the speech stopped that much earlier. The
    // filter and the merge above still see the detector's own spans.
    const double dataEnd = timeWithInterval(quint64(count));
    const double hangover = m_detector->hangoverSeconds();
    for (ZNWaveFormAudioBlockDescription& block : m_audioBlocks) {
        if (block.end < dataEnd)
            block.end = std::max(block.start, block.end - hangover);
    }
    storeAudioBlocks();
    return m_audioBlocks;
}

void ZNWaveFormVADAnalyzer::optimizeAudioBlocks()
{
    Blocks kept;
    for (ZNWaveFormAudioBlockDescription& block : m_audioBlocks) {
        if (block.duration() > m_minimumAudioBlockLength)
            kept.push_back(std::move(block));
    }
    // Filtered first: a short block removed here no longer splits the gap around it.
    Blocks merged;
    for (ZNWaveFormAudioBlockDescription& block : kept) {
        if (!merged.empty() && m_audioBlockMergeThreshold >= block.start - merged.back().end)
            merged.back().end = block.end;
        else
            merged.push_back(std::move(block));
    }
    m_audioBlocks = std::move(merged);
}

} // namespace zn
