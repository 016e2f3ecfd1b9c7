#pragma once

#include <QByteArray>

namespace zn {

// What the timeline and the overlays draw from: the stored peak data of one audio track, or a
// cloud project's streamed one.
class ZNWaveForm {
public:
    virtual ~ZNWaveForm() = default;

    // Signed 8-bit mono samples at 8000 per second; empty when there are none.
    virtual QByteArray waveFormData() const = 0;
    // The media the samples came from can still be found.
    virtual bool isValid() const = 0;
    virtual qsizetype byteSize() const = 0;
    virtual bool isRemoteData() const = 0;
};

} // namespace zn
