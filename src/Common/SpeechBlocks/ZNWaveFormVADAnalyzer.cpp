#include "Common/SpeechBlocks/ZNWaveFormVADAnalyzer.h"

#include "Common/SpeechBlocks/VoiceActivityDetector.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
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
        return unexpected(error(ZNSpeechBlocksError::NoDetector,
                                QStringLiteral("The voice-activity detector could not be created.")));
    const bool wide = bitDepth() == 16;
    const qint64 count = wide ? data->size() / 2 : data->size();
    if (count == 0)
        return unexpected(error(ZNSpeechBlocksError::EmptyInput, QStringLiteral("The waveform holds no samples.")));
    const quint32 rate = samplingRate();
    const qint32 length = frameLength();
    if (length <= 0)
        return unexpected(error(ZNSpeechBlocksError::DetectorFailed,
                                QStringLiteral("Cannot analyse audio at %1 samples per second.").arg(rate)));

    const char* bytes = data->constData();
    std::vector<qint16> frame(static_cast<size_t>(length));
    // Widens frame k into `frame`, padding a short last frame with silence.
    auto load = [&](qint64 k) {
        const qint64 i = k * length;
        const qint64 available = std::min<qint64>(length, count - i);
        for (qint64 j = 0; j < available; ++j) {
            frame[size_t(j)] = wide ? qFromLittleEndian<qint16>(bytes + 2 * (i + j))
                                    : static_cast<qint16>(static_cast<qint8>(bytes[i + j]) * 256);
        }
        std::fill(frame.begin() + available, frame.end(), qint16(0));
    };
    const qint64 frames = (count + length - 1) / length;
    std::vector<double> energy(static_cast<size_t>(frames));
    for (qint64 k = 0; k < frames; ++k) {
        load(k);
        energy[size_t(k)] = meanSquare(frame);
    }
    const std::vector<double> smoothed = smoothedEnergy(energy);
    const std::vector<double> gate = roomToneGate(smoothed);

    Blocks blocks;
    std::optional<ZNWaveFormAudioBlockDescription> open;
    const double hangover = m_detector->hangoverSeconds();
    for (qint64 k = 0; k < frames; ++k) {
        load(k);
        const int answer = m_detector->process(int(rate), frame.data(), frame.size());
        if (answer < 0) {
            return unexpected(
                error(ZNSpeechBlocksError::DetectorFailed,
                      QStringLiteral("The voice-activity detector refused %1-sample frames at %2 samples per second.")
                          .arg(length)
                          .arg(rate)));
        }
        // The detector is asked about every frame, so that it keeps learning the background.
        const bool aboveRoomTone = smoothed[size_t(k)] >= gate[size_t(k)];
        const bool speech = answer == 1 && aboveRoomTone;
        const quint64 at = quint64(k * length);
        if (speech && !open) {
            open.emplace();
            open->fullData = waveFormData().value_or(QByteArray());
            open->start = timeWithInterval(at);
            open->samplingRate = rate;
        } else if (!speech && open) {
            // A block the detector ended includes its hangover: the speech stopped that much earlier.
            // One that fell to the room tone ends where it fell.
            const double end = timeWithInterval(at);
            open->end = answer == 1 ? end : std::max(open->start, end - hangover);
            blocks.push_back(std::move(*open));
            open.reset();
        }
    }
    if (open) {
        open->end = timeWithInterval(quint64(count));
        blocks.push_back(std::move(*open));
    }

    // Filtered and merged as the speech itself lies, so no block kept is shorter than the minimum.
    m_audioBlocks = std::move(blocks);
    optimizeAudioBlocks();
    storeAudioBlocks();
    return m_audioBlocks;
}

double ZNWaveFormVADAnalyzer::meanSquare(const std::vector<qint16>& frame)
{
    double sum = 0.0;
    for (qint16 s : frame)
        sum += double(s) * double(s);
    return frame.empty() ? 0.0 : sum / double(frame.size());
}

namespace {

// Sliding extremes over [k - reach, k + reach] of every k, with a queue of indices of values in
// order (rising for the minimum, falling for the maximum).
template <typename Before>
std::vector<double> slidingExtreme(const std::vector<double>& values, size_t reach, Before before)
{
    const size_t n = values.size();
    std::vector<double> result(n);
    std::deque<size_t> queue;
    size_t next = 0;
    for (size_t k = 0; k < n; ++k) {
        for (; next < n && next <= k + reach; ++next) {
            while (!queue.empty() && !before(values[queue.back()], values[next]))
                queue.pop_back();
            queue.push_back(next);
        }
        while (queue.front() + reach < k)
            queue.pop_front();
        result[k] = values[queue.front()];
    }
    return result;
}

std::vector<double> slidingMean(const std::vector<double>& values, size_t reach)
{
    const size_t n = values.size();
    std::vector<double> result(n);
    double sum = 0.0;
    size_t from = 0, to = 0;
    for (size_t k = 0; k < n; ++k) {
        for (; to < n && to <= k + reach; ++to)
            sum += values[to];
        for (; from + reach < k; ++from)
            sum -= values[from];
        result[k] = sum / double(to - from);
    }
    return result;
}

} // namespace

std::vector<double> ZNWaveFormVADAnalyzer::smoothedEnergy(const std::vector<double>& energy)
{
    return slidingMean(energy, 2); // 50 ms
}

std::vector<double> ZNWaveFormVADAnalyzer::roomToneGate(const std::vector<double>& smoothed)
{
    // The detector learns its background slowly and takes room tone in the pauses for speech,
    // worst in 8-bit samples, where faint noise turns into sparse full steps. Room tone is steady:
    // over 310 ms its energy keeps within a few dB, where speech rises and falls by far more
    // from syllable to syllable. The quietest such stretch within 3 s either side is the
    // background, and a frame must stand well above it to be speech. Digital silence is no room
    // tone; where there is none the gate is 0 and the detector alone decides.
    constexpr size_t kSteadyReach = 15; // frames either side
    constexpr double kSteadySpread = 4.0; // 6 dB from least to most
    constexpr size_t kBackgroundReach = 300; // frames either side
    constexpr double kMargin = 5.0; // 7 dB
    constexpr double kDigitalSilence = 32768.0 * 32768.0 * 1e-7; // -70 dBFS
    const auto lowest = slidingExtreme(smoothed, kSteadyReach, std::less<double>());
    const auto highest = slidingExtreme(smoothed, kSteadyReach, std::greater<double>());
    const auto level = slidingMean(smoothed, kSteadyReach);
    std::vector<double> steady(smoothed.size(), std::numeric_limits<double>::infinity());
    for (size_t k = 0; k < smoothed.size(); ++k) {
        if (lowest[k] >= kDigitalSilence && highest[k] <= lowest[k] * kSteadySpread)
            steady[k] = level[k];
    }
    std::vector<double> gate = slidingExtreme(steady, kBackgroundReach, std::less<double>());
    for (double& g : gate)
        g = std::isfinite(g) ? g * kMargin : 0.0;
    return gate;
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
