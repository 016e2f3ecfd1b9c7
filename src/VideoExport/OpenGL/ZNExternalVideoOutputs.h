#pragma once

#include "VideoWindow/GLWindow/ZNOpenGLVideoOutputs.h"

namespace zn {

class ZNVideoOutputDeviceManager;

// The application's OpenGL outputs with the external output card: besides the OpenGL window,
// method 2 renders the scene offscreen and feeds it to the card chosen in the output
// configuration sheet.
class ZNExternalVideoOutputs final : public ZNOpenGLVideoOutputs {
public:
    explicit ZNExternalVideoOutputs(ZNVideoOutputDeviceManager& devices, UserDefaults* defaults = nullptr);

    QStringList videoOutputMethodNames() const override;
    int drawingMethodFromUserDefaults(UserDefaults& defaults) const override;
    std::unique_ptr<ZNVideoOutput> startExternalOutput(ZNVideoWindowManager& manager) override;
    void stopFeedToDeviceIfRequired() override;
    bool isCurrentDeviceUsing() const override;
    bool validateSelectedDevice() override;
    const void* notificationSender() const override;

    // Stops the card's feed and lets go of the card library before the application ends.
    void applicationWillTerminate();

    // Puts the outputs with the card in every document's window manager (main, at start-up);
    // the cards are let go when the application quits.
    static void registerOutputs();

private:
    ZNVideoOutputDeviceManager& m_devices;
    UserDefaults* m_defaults;
};

} // namespace zn
