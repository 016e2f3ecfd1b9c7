#include "Common/SpeechBlocks/VoiceActivityDetector.h"

#include <cstdint>

// webrtc-audio-processing 0.3 exports the VAD's C interface but installs no header for it.
extern "C" {
struct WebRtcVadInst;
WebRtcVadInst* WebRtcVad_Create(void);
void WebRtcVad_Free(WebRtcVadInst* handle);
int WebRtcVad_Init(WebRtcVadInst* handle);
int WebRtcVad_set_mode(WebRtcVadInst* handle, int mode);
int WebRtcVad_Process(WebRtcVadInst* handle, int fs, const int16_t* audio_frame, size_t frame_length);
}

namespace zn {

namespace {

class WebRtcVoiceActivityDetector final : public VoiceActivityDetector {
public:
    WebRtcVoiceActivityDetector(WebRtcVadInst* handle, int mode) : m_handle(handle), m_mode(mode) { }
    ~WebRtcVoiceActivityDetector() override { WebRtcVad_Free(m_handle); }
    WebRtcVoiceActivityDetector(const WebRtcVoiceActivityDetector&) = delete;
    WebRtcVoiceActivityDetector& operator=(const WebRtcVoiceActivityDetector&) = delete;

    int process(int samplingRate, const qint16* frame, std::size_t length) override
    {
        return WebRtcVad_Process(m_handle, samplingRate, frame, length);
    }

    // After speech, WebRTC's detector holds its decision for at least 8 frames of 10 ms in its
    // quality and low-bitrate modes and 6 in its aggressive ones (more after long speech).
    double hangoverSeconds() const override { return m_mode <= 1 ? 0.08 : 0.06; }

private:
    WebRtcVadInst* m_handle;
    int m_mode;
};

} // namespace

std::unique_ptr<VoiceActivityDetector> VoiceActivityDetector::createWebRtc(int mode)
{
    WebRtcVadInst* handle = WebRtcVad_Create();
    if (!handle)
        return nullptr;
    auto detector = std::make_unique<WebRtcVoiceActivityDetector>(handle, mode);
    if (WebRtcVad_Init(handle) != 0 || WebRtcVad_set_mode(handle, mode) != 0)
        return nullptr;
    return detector;
}

} // namespace zn
