/*
 * Converts a waveform's timing and optional sample bytes to and from a keyed map.
 */
#include "VideoWindow/OpenGL/ZNOverlayOptimisedWaveform.h"

namespace zn {

QVariantMap ZNOverlayOptimisedWaveform::encode() const
{
    QVariantMap archive{{QStringLiteral("_duration"), duration}, {QStringLiteral("_startOffset"), startOffset}};
    // Present but empty data is stored too, which keeps it distinct from no data.
    if (waveformData)
        archive.insert(QStringLiteral("_waveformData"), *waveformData);
    return archive;
}

ZNOverlayOptimisedWaveform ZNOverlayOptimisedWaveform::decode(const QVariantMap& archive)
{
    ZNOverlayOptimisedWaveform w;
    w.duration = archive.value(QStringLiteral("_duration")).toDouble();
    w.startOffset = archive.value(QStringLiteral("_startOffset")).toDouble();
    // Looked up by iterator so that a missing key leaves waveformData unset instead of an empty
    // array.
    const auto data = archive.constFind(QStringLiteral("_waveformData"));
    if (data != archive.constEnd())
        w.waveformData = data->toByteArray();
    return w;
}

} // namespace zn
