/*
 * Stands in for the capture layer behind the live feed. The backend hands out device lists that a
 * test can edit, and makes sessions that merely remember, in public fields, what they were last
 * told. A test steers by changing these fields and checks by reading them.
 */
#pragma once

// A camera and a microphone that need no hardware, for the live feed's tests.

#include "Playback/LiveFeed/ZNLiveFeedManager.h"

namespace zn::test {

class FakeSession final : public ZNCaptureSession {
public:
    bool isRunning() const override { return running; }
    void startRunning() override { running = true; }
    void stopRunning() override { running = false; }
    bool holdsAudioInput() const override { return audio; }
    void addAudioInput() override { audio = true; }
    void removeAudioInput() override { audio = false; }
    void setPreviewView(QWidget* v) override { view = v; }
    bool running = false;
    bool audio = true;
    QWidget* view = nullptr;
};

class FakeCaptureBackend final : public ZNCaptureBackend {
public:
    std::vector<ZNCaptureDevice> videoDevices() const override { return cameras; }
    std::vector<ZNCaptureDevice> audioDevices() const override { return microphones; }
    std::unique_ptr<ZNCaptureSession> makeSession(const std::optional<ZNCaptureDevice>& camera,
                                                  const std::optional<ZNCaptureDevice>&, float, ZNError* error) override
    {
        ++sessionsMade;
        // The attempt is counted before this check, so a refused one raises sessionsMade too. A
        // request without a camera is not refused.
        if (camera && camera->uniqueID == broken) {
            fail(error, ZNError(1, QStringLiteral("busy")));
            return nullptr;
        }
        return std::make_unique<FakeSession>();
    }
    void setDevicesChangedHandler(std::function<void()> h) override { changed = std::move(h); }

    std::vector<ZNCaptureDevice> cameras{
        {QStringLiteral("cam-1"), QStringLiteral("Studio camera"), QSizeF(1920, 1080)}};
    std::vector<ZNCaptureDevice> microphones{{QStringLiteral("mic-1"), QStringLiteral("Booth microphone"), {}}};
    QString broken;
    int sessionsMade = 0;
    // Kept for a test to call after it edits the lists. Until a handler is set it is empty, and
    // calling it throws std::bad_function_call.
    std::function<void()> changed;
};

} // namespace zn::test
