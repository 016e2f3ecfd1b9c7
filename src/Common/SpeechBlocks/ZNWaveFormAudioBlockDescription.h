#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace zn {

class ManagedObject;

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

    double duration() const { return end - start; }
};

} // namespace zn
