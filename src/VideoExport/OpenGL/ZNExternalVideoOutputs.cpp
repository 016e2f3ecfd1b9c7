/*
 * Adds output method 2, an external card, to the OpenGL window outputs. Queries about devices are
 * passed on to the device manager, while startExternalOutput builds a renderer, prepares it,
 * starts the card's feed with it and gives it to the caller. registerOutputs creates the shared
 * instance, offers it to the rest of the program and ties its shutdown to the application's
 * quitting.
 */
#include "VideoExport/OpenGL/ZNExternalVideoOutputs.h"

#include "MainWindow/ZNSystemInfoMIDIFacts.h"
#include "Platform/AlertService.h"
#include "Platform/UserDefaults.h"
#include "VideoExport/DeckLink/ZNVideoOutputDeviceManager.h"
#include "VideoExport/OpenGL/ZNDeckLinkOpenGLOutputRenderer.h"
#include "VideoExport/VideoExportLog.h"
#include "VideoWindow/ZNVideoWindowManager.h"

#include <QCoreApplication>

namespace zn {

ZNExternalVideoOutputs::ZNExternalVideoOutputs(ZNVideoOutputDeviceManager& devices, UserDefaults* defaults)
    : ZNOpenGLVideoOutputs(defaults), m_devices(devices), m_defaults(defaults)
{
}

QStringList ZNExternalVideoOutputs::videoOutputMethodNames() const
{
    return m_devices.videoOutputMethodNames();
}

int ZNExternalVideoOutputs::drawingMethodFromUserDefaults(UserDefaults& defaults) const
{
    const QString name = defaults.stringForKey(QStringLiteral("video_output_method")).toLower();
    // The stored name is lowered before it is compared. Method 2 without a valid device falls back
    // to 0 rather than failing later; other names are left to the base class.
    if (name == ZNVideoWindowManager::nameFromDrawingMethod(2))
        return m_devices.validateCurrentlySelectedDevice() ? 2 : 0;
    return ZNOpenGLVideoOutputs::drawingMethodFromUserDefaults(defaults);
}

std::unique_ptr<ZNVideoOutput> ZNExternalVideoOutputs::startExternalOutput(ZNVideoWindowManager& manager)
{
    if (!m_devices.validateCurrentlySelectedDevice())
        return nullptr;
    auto renderer = std::make_unique<ZNDeckLinkOpenGLOutputRenderer>(manager, m_defaults, sceneMaker());
    renderer->setPlayer(manager.player());
    ZNError error;
    // The renderer must be ready before the feed starts, because the card may ask for a frame as
    // soon as it runs.
    bool started = renderer->prepareRenderers(&error);
    if (started) {
        UserDefaults& defaults = m_defaults ? *m_defaults : UserDefaults::standard();
        // Stored in milliseconds and passed in seconds: 500 becomes 0.5.
        m_devices.setVideoBufferingTime(defaults.doubleForKey(QStringLiteral("buffering_ext_video_device")) / 1000.0);
        // The manager gets a plain pointer while the caller gets the ownership, so the feed must
        // be stopped before the renderer is destroyed.
        started = m_devices.startFeedToDeviceAtIndex(m_devices.indexOfSelectedDevice(),
                                                     m_devices.indexOfSelectedDisplayMode(), renderer.get());
        if (!started)
            error.message = QObject::tr("The output card did not start.");
    }
    if (!started) {
        qCWarning(lcVideoExport) << "The external output did not start:" << error.message;
        // Needed when the card refuses after a successful preparation; when the preparation itself
        // failed there is no view and this does nothing.
        renderer->unloadOpenGLResources();
        AlertService::instance().ask({QObject::tr("The picture cannot be sent to the external device."),
                                      error.message,
                                      {QStringLiteral("OK")},
                                      AlertRequest::Style::Warning},
                                     nullptr, {});
        return nullptr;
    }
    renderer->setVideoWindowVisible(true);
    return renderer;
}

void ZNExternalVideoOutputs::stopFeedToDeviceIfRequired()
{
    m_devices.stopFeedToDeviceIfRequired();
}

bool ZNExternalVideoOutputs::isCurrentDeviceUsing() const
{
    return m_devices.isCurrentDeviceUsing();
}

bool ZNExternalVideoOutputs::validateSelectedDevice()
{
    return m_devices.validateCurrentlySelectedDevice();
}

const void* ZNExternalVideoOutputs::notificationSender() const
{
    return m_devices.notificationSender();
}

void ZNExternalVideoOutputs::applicationWillTerminate()
{
    // The feed stops before the manager closes, since a running feed still depends on it.
    m_devices.stopFeedToDeviceIfRequired();
    m_devices.close();
}

void ZNExternalVideoOutputs::registerOutputs()
{
    ZNVideoOutputDeviceManager& devices = ZNVideoOutputDeviceManager::sharedManager();
    devices.prepare();
    // Static, because its address is handed out below and the quit handler uses it long after this
    // function has returned.
    static ZNExternalVideoOutputs outputs(devices);
    providePart(kZNVideoOutputProvider, &outputs);
    // The system information lists the output methods and the cards; none reported them before.
    providePart(kZNSystemInfoVideoOutputProvider, [&devices] { return devices.installedDevicesInfoForSystemReport(); });
    // The manager itself lives until static destruction, too late to stop a card or to hear
    // from the card library's thread.
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { outputs.applicationWillTerminate(); });
}

} // namespace zn
