#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace zn {

class ManagedObject;
class ZNAutoDetectionConnection;

// One detected speech block: a span in seconds from the start of the analysed audio, with what
// detection and review add to it. A new description has a fresh identifier and both review
// flags clear.
struct ZNWaveFormAudioBlockDescription {
    ZNWaveFormAudioBlockDescription();

    double start = 0.0;
    double end = 0.0;
    std::optional<double> peak;
    double confidence = 0.0;
    double recognizedScore = 0.0;
    QString recognizedText;
    quint32 samplingRate = 0;
    quint32 bitDepth = 0;
    bool modified = false;
    bool proposedForAuotmaticMerge = false;
    QByteArray fullData; // the whole analysed buffer when raw data was analysed; null otherwise
    QString uuid;
    // The stored block (a ZNWaveFormAudioBlock) this was made from; it belongs to its context and
    // stays readable, perhaps deleted, as long as that context lives.
    ManagedObject* audioBlock = nullptr;
    // The detection assistant's link that holds this block, if any; the link owns the block.
    std::weak_ptr<ZNAutoDetectionConnection> connection;
    // The saved detection block this was restored from or last saved as; main context only.
    ManagedObject* detectionAudioBlock = nullptr;

    double duration() const { return end - start; }
    bool hasRecognizedText() const { return !recognizedText.isEmpty(); }

    // Sample indexes at samplingRate, truncated toward zero. The padding of 0.1 s applies to the
    // start only, and never before the first sample.
    qint64 startInterval() const;
    qint64 startIntervalWithPadding() const;
    qint64 endInterval() const;
    qint64 durationInterval() const { return endInterval() - startInterval(); }
    qint64 durationIntervalWithPadding() const { return endInterval() - startIntervalWithPadding(); }
    // The block's own 16-bit samples from fullData, from 0.1 s before its start to its end; only
    // the part inside fullData (empty when none is). Null without fullData.
    QByteArray data() const;
};

} // namespace zn
