/*
 * Offers window managers the OpenGL video window: it lists the output names, maps the stored
 * preference to a drawing method, and builds a hidden window controller with its own picture
 * renderer and the manager's player.
 */
#include "VideoWindow/GLWindow/ZNOpenGLVideoOutputs.h"

#include "Platform/UserDefaults.h"
#include "VideoWindow/GLWindow/OTAVVideoRenderer.h"
#include "VideoWindow/GLWindow/ZNOpenGLVideoWindowController.h"
#include "VideoWindow/ZNVideoWindowManager.h"

namespace zn {

ZNOpenGLVideoOutputs::ZNOpenGLVideoOutputs(UserDefaults* defaults) : m_defaults(defaults)
{
}

QStringList ZNOpenGLVideoOutputs::videoOutputMethodNames() const
{
    return {QObject::tr("Default"), QObject::tr("OpenGL")};
}

int ZNOpenGLVideoOutputs::drawingMethodFromUserDefaults(UserDefaults& defaults) const
{
    // An unset name, or one that differs from method 1's name, selects method 0.
    const QString name = defaults.stringForKey(QStringLiteral("video_output_method")).toLower();
    return name == ZNVideoWindowManager::nameFromDrawingMethod(1) ? 1 : 0;
}

std::unique_ptr<ZNVideoOutput> ZNOpenGLVideoOutputs::makeOpenGLWindow(ZNVideoWindowManager& manager)
{
    auto window = std::make_unique<ZNOpenGLVideoWindowController>(m_defaults, m_sceneMaker);
    window->setVideoWindowManager(&manager);
    window->setVideoWindowVisible(false);
    // The renderer has to be in place before the player: without one, setPlayer() returns false
    // and the player is not taken.
    auto renderer = std::make_shared<OTAVVideoRenderer>();
    window->setVideoRenderer(renderer);
    window->setPlayer(manager.player());
    return window;
}

ZNOpenGLVideoOutputs& ZNOpenGLVideoOutputs::shared()
{
    static ZNOpenGLVideoOutputs outputs;
    return outputs;
}

void ZNOpenGLVideoOutputs::registerOutputs()
{
    providePart(kZNVideoOutputProvider, &shared());
}

} // namespace zn
