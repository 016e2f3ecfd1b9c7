#pragma once

#include <QtGlobal>

#include <cstddef>
#include <memory>

namespace zn {

// A frame-by-frame speech detector over 16-bit mono samples.
class VoiceActivityDetector {
public:
    virtual ~VoiceActivityDetector() = default;

    // 1 when the frame holds speech, 0 when not, -1 when the detector refuses the frame (WebRTC
    // takes 8000, 16000, 32000 or 48000 samples per second in frames of 10, 20 or 30 ms).
    virtual int process(int samplingRate, const qint16* frame, std::size_t length) = 0;

    // How long, with 10 ms frames, the detector keeps answering "speech" after speech has stopped
    // (its hangover): a block it ends is that much longer than the speech in it.
    virtual double hangoverSeconds() const { return 0.0; }

    // WebRTC's detector (webrtc-audio-processing) at the given aggressiveness, 0 to 3; null when
    // it cannot be created or set up.
    static std::unique_ptr<VoiceActivityDetector> createWebRtc(int mode);
};

} // namespace zn
