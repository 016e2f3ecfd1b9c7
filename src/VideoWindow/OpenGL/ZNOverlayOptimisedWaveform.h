#pragma once

#include <QByteArray>
#include <QVariantMap>

#include <optional>

namespace zn {

// The waveform in use as a band snapshot holds it. The bytes are shared with the model's.
struct ZNOverlayOptimisedWaveform {
    double duration = 0.0;
    double startOffset = 0.0;
    std::optional<QByteArray> waveformData;

    // Keys "_duration", "_startOffset" and, when present, "_waveformData".
    QVariantMap encode() const;
    static ZNOverlayOptimisedWaveform decode(const QVariantMap& archive);
};

} // namespace zn
