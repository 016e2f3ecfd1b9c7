#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace zn {

// The first audio track of a file as 8-bit samples at samplingRate (8 kHz when not positive);
// none on any failure. Apart from the drawing helpers: it alone needs the media decoders.
std::optional<QByteArray> NNWaveformData(const QString& audioFilePath, double samplingRate);

} // namespace zn
