#pragma once

#include "VideoWindow/GLWindow/ZNVideoWindowScene.h"
#include "VideoWindow/ZNVideoOutput.h"

namespace zn {

// The application's OpenGL outputs for every document's window manager: method 1, the OpenGL
// video window, each with its own scene (from the scene maker) and frame renderer. The external
// output (method 2) is added here with the output devices.
class ZNOpenGLVideoOutputs : public ZNVideoOutputProvider {
public:
    explicit ZNOpenGLVideoOutputs(UserDefaults* defaults = nullptr);

    // Makes the scene of each new window; the picture-only scene when none is set.
    void setSceneMaker(ZNVideoWindowSceneMaker maker) { m_sceneMaker = std::move(maker); }
    const ZNVideoWindowSceneMaker& sceneMaker() const { return m_sceneMaker; }

    QStringList videoOutputMethodNames() const override;
    int drawingMethodFromUserDefaults(UserDefaults& defaults) const override;
    std::unique_ptr<ZNVideoOutput> makeOpenGLWindow(ZNVideoWindowManager& manager) override;

    // The one the application's window managers use (main at start-up).
    static ZNOpenGLVideoOutputs& shared();
    static void registerOutputs();

private:
    UserDefaults* m_defaults = nullptr;
    ZNVideoWindowSceneMaker m_sceneMaker;
};

} // namespace zn
