#pragma once

#include "Common/SpeechBlocks/ZNAnalyzableWaveForm.h"
#include "Common/SpeechBlocks/ZNWaveFormAudioBlockDescription.h"
#include "Platform/Expected.h"

#include <QByteArray>

#include <optional>
#include <vector>

namespace zn {

inline constexpr const char* kZNSpeechBlocksErrorDomain = "Zarnel.SpeechBlocks";

enum class ZNSpeechBlocksError {
    NoInput = 1, // neither an entity nor raw data to analyse
    EmptyInput = 2, // the input holds no samples
    NoDetector = 3, // the voice-activity detector could not be created
    DetectorFailed = 4, // the detector refused a frame (a rate or frame length it does not take)
    NotImplemented = 5,
};

// Turns waveform samples into speech blocks. Holds the input (an entity or raw bytes), the
// parameters and the result list, and writes results back to an entity. Subclasses detect.
// Not thread-safe: one analysis at a time per instance.
class ZNWaveFormAnalyzer {
public:
    using Blocks = std::vector<ZNWaveFormAudioBlockDescription>;

    ZNWaveFormAnalyzer() = default; // 8-bit samples at 8000 per second, no result yet
    virtual ~ZNWaveFormAnalyzer();

    // Refills audioBlocks from the input and, over an entity, replaces the entity's stored blocks.
    // A failure (no input, no samples, no working detector) changes neither the result list nor
    // the stored blocks.
    virtual Expected<Blocks> analyze();

    double timeWithInterval(quint64 samples) const;
    qint64 intervalWithTime(double seconds) const;
    static double timeWithIntervalSamplingRate(quint64 samples, quint32 samplingRate); // samples / rate
    static qint64 intervalWithTimeSamplingRate(double seconds, quint32 samplingRate); // trunc(rate x seconds)

    // Hands audioBlocks to the entity, if there is one.
    void storeAudioBlocks();

    const Blocks& audioBlocks() const { return m_audioBlocks; }
    ZNAnalyzableWaveForm* waveForm() const { return m_waveForm; }
    void setWaveForm(ZNAnalyzableWaveForm* waveForm) { m_waveForm = waveForm; }
    const std::optional<QByteArray>& waveFormData() const { return m_waveFormData; }
    void setWaveFormData(std::optional<QByteArray> data) { m_waveFormData = std::move(data); }
    double threshold() const { return m_threshold; }
    virtual void setThreshold(double threshold) { m_threshold = threshold; }
    double tolerance() const { return m_tolerance; }
    virtual void setTolerance(double tolerance) { m_tolerance = tolerance; }
    quint32 samplingRate() const { return m_samplingRate; }
    void setSamplingRate(quint32 rate) { m_samplingRate = rate; }
    quint32 bitDepth() const { return m_bitDepth; }
    void setBitDepth(quint32 bits) { m_bitDepth = bits; } // 16 selects 16-bit little-endian samples
    virtual qint32 frameLength() const { return 0; } // samples per analysis frame

protected:
    // What the factories set: threshold 5, then tolerance 3, through the subclass's setters.
    void applyFactoryParameters();
    // The samples to analyse: the raw data when given, else the entity's; none without either.
    std::optional<QByteArray> input() const;
    static ZNError error(ZNSpeechBlocksError code, const QString& message);

    Blocks m_audioBlocks;

private:
    ZNAnalyzableWaveForm* m_waveForm = nullptr; // the entity belongs to its context, not to us
    std::optional<QByteArray> m_waveFormData;
    double m_threshold = 0.0;
    double m_tolerance = 0.0;
    quint32 m_samplingRate = 8000;
    quint32 m_bitDepth = 8;
};

} // namespace zn
