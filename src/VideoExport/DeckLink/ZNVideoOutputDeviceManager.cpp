/*
 * Connects the DeckLink cards to the video window: it enumerates them, hands out a list sorted by
 * name whose positions serve as device indexes, and starts or stops the feed that draws into one
 * card. The constructor loads the list, while prepare and close bracket the time in which arrival
 * and removal notices are received. Those notices come in on the library's thread and are queued
 * to the main one, where the device list and the current card are changed. The current card points
 * into the owned list, so a reload during a feed is only marked as pending and is carried out when
 * the feed stops.
 */
#include "VideoExport/DeckLink/ZNVideoOutputDeviceManager.h"

#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "VideoExport/VideoExportLog.h"
#include "VideoWindow/ZNVideoWindow.h"
#include "VideoWindow/ZNVideoWindowManager.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>

#include <algorithm>
#include <cmath>

namespace zn {

namespace {

const QString kLastDeviceKey = QStringLiteral("last_selected_device_index");
const QString kLastModeKey = QStringLiteral("last_selected_display_mode_index");
const QString kMethodKey = QStringLiteral("video_output_method");
const QString kBufferingKey = QStringLiteral("buffering_ext_video_device");

// An empty value means that no answer is forced and isOpenGLAvailable probes the system; passing
// an empty optional to the setter therefore brings the probe back.
std::optional<bool>& openGLOverride()
{
    static std::optional<bool> value;
    return value;
}

void post(const char* name, const void* sender)
{
    NotificationCenter::defaultCenter().post(QString::fromLatin1(name), sender);
}

} // namespace

// The library's arrival and removal notices, on its own thread.
class ZNVideoOutputDeviceManager::NotificationCallback final : public IDeckLinkDeviceNotificationCallback {
public:
    explicit NotificationCallback(ZNVideoOutputDeviceManager& manager) : m_manager(manager) { }
    DLResult DeckLinkDeviceArrived(IDeckLink* device) override
    {
        qCInfo(lcVideoExport) << "---------- Device Added!";
        if (device)
            device->AddRef();
        // Both calls only queue work, so nothing in the manager's list changes on this thread. A
        // null device still leads to a reload; the queued notice just logs a warning instead of
        // posting.
        m_manager.deckLinkDeviceConnected(device);
        m_manager.reloadDecklinkDevices();
        return kDLOk;
    }
    DLResult DeckLinkDeviceRemoved(IDeckLink* device) override
    {
        qCInfo(lcVideoExport) << "---------- Device Removed!";
        // The stop is queued ahead of the reload because loadDeckLinkDevices, when it finds a
        // current card, only sets m_reloadPending and keeps the old list.
        m_manager.stopFeedToDeviceIfRequired(device);
        m_manager.deckLinkDeviceDisconnected(device);
        m_manager.reloadDecklinkDevices();
        return kDLOk;
    }

private:
    ZNVideoOutputDeviceManager& m_manager;
};

ZNVideoOutputDeviceManager::ZNVideoOutputDeviceManager(DeckLinkAPI& api, UserDefaults& defaults)
    : m_api(api), m_defaults(defaults)
{
    m_defaults.registerDefaults({{kLastDeviceKey, 0}, {kLastModeKey, 0}});
    // A negative stored value is raised to 0 before the cast; -1 would otherwise become
    // 18446744073709551615 as a quint64. An index that is too large is kept here and rejected
    // later by validateCurrentlySelectedDevice.
    m_indexOfSelectedDevice = quint64(std::max<qint64>(0, m_defaults.integerForKey(kLastDeviceKey)));
    m_indexOfSelectedDisplayMode = quint64(std::max<qint64>(0, m_defaults.integerForKey(kLastModeKey)));
    loadDeckLinkDevices();
}

ZNVideoOutputDeviceManager::~ZNVideoOutputDeviceManager()
{
    // Notices are uninstalled first so that no callback reaches a manager being torn down. The
    // card is then stopped before the list that owns it is cleared.
    close();
    if (m_currentDevice)
        m_currentDevice->stop();
    m_allDeckLinkDevices.clear();
}

ZNVideoOutputDeviceManager& ZNVideoOutputDeviceManager::sharedManager()
{
    static ZNVideoOutputDeviceManager manager(DeckLinkAPI::shared(), UserDefaults::standard());
    return manager;
}

bool ZNVideoOutputDeviceManager::isOpenGLAvailable()
{
    if (openGLOverride())
        return *openGLOverride();
    // The lambda runs once and its answer, including false, is kept for the life of the process.
    // The first call must therefore come after the QGuiApplication has been created.
    static const bool available = [] {
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return false;
        QSurfaceFormat format;
        format.setVersion(3, 2);
        format.setProfile(QSurfaceFormat::CoreProfile);
        QOpenGLContext context;
        context.setFormat(format);
        if (!context.create())
            return false;
        // The requested format is only a wish, so the version is read back from the created
        // context: 4.0 passes on its major number, 3.2 on both numbers, and 3.1 fails.
        const QSurfaceFormat got = context.format();
        return got.majorVersion() > 3 || (got.majorVersion() == 3 && got.minorVersion() >= 2);
    }();
    return available;
}

void ZNVideoOutputDeviceManager::setOpenGLAvailableForTesting(std::optional<bool> available)
{
    openGLOverride() = available;
}

void ZNVideoOutputDeviceManager::prepare()
{
    m_decklinkDiscovery = m_api.CreateDeckLinkDiscoveryInstance();
    if (!m_decklinkDiscovery)
        return;
    // The callback must exist before it is installed and is passed as a raw pointer, so the
    // manager keeps it alive until close has uninstalled it. Without a discovery object the
    // function returns early, and the list loaded by the constructor stays usable.
    m_notificationCallback = std::make_unique<NotificationCallback>(*this);
    m_decklinkDiscovery->InstallDeviceNotifications(m_notificationCallback.get());
}

void ZNVideoOutputDeviceManager::close()
{
    if (!m_decklinkDiscovery)
        return;
    // The order matters: uninstall while the callback still exists, then destroy it, then release
    // the discovery object. Clearing the pointer makes a second close, such as the destructor's,
    // do nothing.
    m_decklinkDiscovery->UninstallDeviceNotifications();
    m_notificationCallback.reset();
    m_decklinkDiscovery->Release();
    m_decklinkDiscovery = nullptr;
}

// The pointers are borrowed from m_allDeckLinkDevices and become invalid when loadDeckLinkDevices
// replaces the list, so callers should fetch them anew rather than keep them.
std::vector<OTDeckLinkDevice*> ZNVideoOutputDeviceManager::allInstalledDevices() const
{
    std::vector<OTDeckLinkDevice*> devices;
    for (const auto& device : m_allDeckLinkDevices)
        devices.push_back(device.get());
    // Stable sorting leaves cards with equal names in enumeration order, so an index means the
    // same card on each call while the list is unchanged. The comparison is case-sensitive: "B"
    // comes before "a".
    std::stable_sort(devices.begin(), devices.end(), [](const OTDeckLinkDevice* a, const OTDeckLinkDevice* b) {
        return a->deviceName() < b->deviceName();
    });
    return devices;
}

void ZNVideoOutputDeviceManager::loadDeckLinkDevices()
{
    // A new list would free the card being fed and take over its callback: the list is
    // renewed once the feed has stopped.
    if (m_currentDevice) {
        m_reloadPending = true;
        return;
    }
    m_reloadPending = false;
    m_enumerationError = {};
    m_allDeckLinkDevices = OTDeckLinkDevice::allDeckLinkDevices(m_api, &m_enumerationError);
    if (!m_enumerationError.isNull())
        qCInfo(lcVideoExport)
            << "No Decklink device connected or Failed to load DeckLink(BlackMagic) devices with error:"
            << m_enumerationError.message;
}

void ZNVideoOutputDeviceManager::reloadDecklinkDevices()
{
    // The weak pointer expires with the manager, so a task still queued after its destruction
    // returns before touching any member. The notice is posted even if the load was put off;
    // another follows once the feed stops and the pending load has run.
    mainQueue().post([this, alive = std::weak_ptr<int>(m_alive)] {
        if (alive.expired())
            return;
        loadDeckLinkDevices();
        post(OutputDeviceManagerDeviceConnectionDidChangeNotification, this);
    });
}

void ZNVideoOutputDeviceManager::deckLinkDeviceConnected(IDeckLink* device)
{
    // The device pointer is only tested for null inside the task and is never dereferenced there.
    mainQueue().post([this, alive = std::weak_ptr<int>(m_alive), device] {
        if (alive.expired())
            return;
        if (device)
            post(VideoOutputDeviceManagerDeviceConnectNotification, this);
        else
            qCWarning(lcVideoExport) << "Connected Device is null!";
    });
}

void ZNVideoOutputDeviceManager::deckLinkDeviceDisconnected(IDeckLink* device)
{
    mainQueue().post([this, alive = std::weak_ptr<int>(m_alive), device] {
        if (alive.expired())
            return;
        if (device)
            post(VideoOutputDeviceManagerDeviceDisconnectNotification, this);
        else
            qCWarning(lcVideoExport) << "Disconnected Device is null!";
    });
}

// Answers 0 for an index outside the sorted list and 1 for every card in it.
unsigned ZNVideoOutputDeviceManager::videoOutputDeviceFamilyAtIndex(quint64 index) const
{
    const auto devices = allInstalledDevices();
    if (index >= devices.size()) {
        qCWarning(lcVideoExport, "Device index is out of range (%llu, total devices = %zu)",
                  static_cast<unsigned long long>(index), devices.size());
        return 0;
    }
    return 1;
}

// The index is stored without a range check and written out at once; whether it fits the present
// cards is decided when it is used.
void ZNVideoOutputDeviceManager::setIndexOfSelectedDevice(quint64 index)
{
    m_indexOfSelectedDevice = index;
    m_defaults.setInteger(kLastDeviceKey, qint64(index));
    m_defaults.sync();
}

void ZNVideoOutputDeviceManager::setIndexOfSelectedDisplayMode(quint64 index)
{
    m_indexOfSelectedDisplayMode = index;
    m_defaults.setInteger(kLastModeKey, qint64(index));
    m_defaults.sync();
}

bool ZNVideoOutputDeviceManager::validateCurrentlySelectedDevice() const
{
    const auto devices = allInstalledDevices();
    if (m_indexOfSelectedDevice >= devices.size()) {
        qCInfo(lcVideoExport, "Device at %llu not found.", static_cast<unsigned long long>(m_indexOfSelectedDevice));
        return false;
    }
    // The mode index is checked against the selected card's own modes. A card without modes fails
    // even for mode 0, since 0 >= 0.
    const auto& modes = devices[m_indexOfSelectedDevice]->mode();
    if (m_indexOfSelectedDisplayMode >= modes.size()) {
        qCInfo(lcVideoExport, "Display mode is out of range (%llu/%zu)",
               static_cast<unsigned long long>(m_indexOfSelectedDisplayMode), modes.size());
        return false;
    }
    return true;
}

// Turns the stored name, in any letter case, into 0, 1 or 2. A method that can't be used now falls
// back to 0, as does an unknown or empty name, but the stored setting is left alone.
int ZNVideoOutputDeviceManager::drawingMethodFromUserDefaults() const
{
    const QString name = m_defaults.stringForKey(kMethodKey).toLower();
    if (name == QLatin1String("opengl"))
        return isOpenGLAvailable() ? 1 : 0;
    if (name == QLatin1String("offscreen_opengl"))
        return validateCurrentlySelectedDevice() ? 2 : 0;
    return 0;
}

// The names for 1 and 2 must match the lower-case strings that drawingMethodFromUserDefaults
// compares with, or a saved choice would be read back as 0.
QString ZNVideoOutputDeviceManager::nameFromDrawingMethod(int method)
{
    switch (method) {
    case 1:
        return QStringLiteral("opengl");
    case 2:
        return QStringLiteral("offscreen_opengl");
    default:
        return QStringLiteral("default");
    }
}

QStringList ZNVideoOutputDeviceManager::videoOutputMethodNames() const
{
    // Positions are method numbers, which the system report relies on. The second entry therefore
    // stays in place with another title when OpenGL is missing, so that the external device is
    // still number 2.
    QStringList names{QStringLiteral("Default"), isOpenGLAvailable()
                                                     ? QStringLiteral("OpenGL")
                                                     : QStringLiteral("Default (OpenGL not available)")};
    if (!allInstalledDevices().empty())
        names << QStringLiteral("External Device");
    return names;
}

double ZNVideoOutputDeviceManager::videoLatencyTimeForMethod(int method) const
{
    switch (method) {
    case 1:
        return m_defaults.doubleForKey(QStringLiteral("video_latency_opengl"));
    case 2:
        return m_defaults.doubleForKey(QStringLiteral("video_latency_ext_video_device"));
    default:
        return m_defaults.doubleForKey(QStringLiteral("video_latency_coreanimation"));
    }
}

bool ZNVideoOutputDeviceManager::startFeedToDeviceAtIndex(quint64 deviceIndex, quint64 modeIndex,
                                                          OTDeckLinkDeviceDelegate* delegate)
{
    const auto devices = allInstalledDevices();
    if (deviceIndex >= devices.size()) {
        qCWarning(lcVideoExport, "Device index is out of range (%llu, total devices = %zu)",
                  static_cast<unsigned long long>(deviceIndex), devices.size());
        return false;
    }
    if (!delegate)
        return false;
    // The buffering time is handed over before the start because it determines how many frames the
    // card keeps queued ahead.
    devices[deviceIndex]->setVideoBufferingTime(m_videoBufferingTime);
    return startFeedToDeckLinkDevice(devices[deviceIndex], modeIndex, delegate);
}

// The device must not be null and must belong to the current list. Bad arguments are rejected
// before anything is stopped, so a failed check leaves a running feed untouched.
bool ZNVideoOutputDeviceManager::startFeedToDeckLinkDevice(OTDeckLinkDevice* device, quint64 modeIndex,
                                                           OTDeckLinkDeviceDelegate* delegate)
{
    if (!delegate) {
        qCWarning(lcVideoExport) << "No DeckLink output delegate";
        return false;
    }
    if (modeIndex >= device->mode().size()) {
        qCWarning(lcVideoExport, "DeckLink display mode index is out of range (%llu, total devices = %zu)",
                  static_cast<unsigned long long>(modeIndex), device->mode().size());
        return false;
    }
    OTDeckLinkDisplayMode* mode = device->mode()[modeIndex].get();
    // The previous card is stopped directly, not through stopFeedToDeviceIfRequired, which could
    // run a pending reload and free the very device about to be started; it would also post the
    // window's close notice.
    if (m_currentDevice)
        m_currentDevice->stop();
    device->setDelegate(delegate);
    m_currentDevice = device;
    m_currentDeckLinkDisplayMode = mode;
    // The delegate must know the frame size before the start, because from then on the card may
    // ask it for pictures on its own thread.
    delegate->prepareWithSize(mode->size());
    if (!device->startWithDisplayModeAtIndex(modeIndex, true)) {
        // Nothing runs: the feed did not open.
        m_currentDevice = nullptr;
        return false;
    }
    return true;
}

void ZNVideoOutputDeviceManager::stopFeedToDeviceIfRequired()
{
    if (!m_currentDevice)
        return;
    m_currentDevice->stop();
    // The current card is cleared before the pending load below, which would otherwise see a feed
    // in progress and put itself off again.
    m_currentDevice = nullptr;
    post(kZNVideoWindowDidCloseNotification, this);
    if (m_reloadPending) {
        loadDeckLinkDevices();
        post(OutputDeviceManagerDeviceConnectionDidChangeNotification, this);
    }
}

void ZNVideoOutputDeviceManager::stopFeedToDeviceIfRequired(IDeckLink* removed)
{
    // From the library's thread: the stop and the notice belong on the main thread.
    mainQueue().post([this, alive = std::weak_ptr<int>(m_alive), removed] {
        if (!alive.expired() && m_currentDevice && m_currentDevice->device() == removed)
            stopFeedToDeviceIfRequired();
    });
}

bool ZNVideoOutputDeviceManager::isCurrentDeviceUsing() const
{
    return m_currentDevice && m_currentDevice->isCurrentlyRunning();
}

QString ZNVideoOutputDeviceManager::installedDevicesInfoForSystemReport() const
{
    QString text;
    const int method = drawingMethodFromUserDefaults();
    const QStringList titles = videoOutputMethodNames();
    // The loop index doubles as the method number, so the active method gets the mark: with method
    // 1 and a latency of 20 the line reads "OpenGL (*): Latency Time = 20.0ms".
    for (int i = 0; i < titles.size(); ++i)
        text += QStringLiteral("%1%2: Latency Time = %3ms\n")
                    .arg(titles[i], i == method ? QStringLiteral(" (*)") : QString())
                    .arg(videoLatencyTimeForMethod(i), 0, 'f', 1);
    const auto devices = allInstalledDevices();
    if (devices.empty())
        return text + QStringLiteral("No devices connected.");
    text += QStringLiteral("Buffering Time = %1ms\n").arg(m_defaults.doubleForKey(kBufferingKey), 0, 'f', 1);
    text += QStringLiteral("Total %1 Installed Device(s):").arg(devices.size());
    for (size_t i = 0; i < devices.size(); ++i) {
        // Cards and modes are numbered from 1 in the report, while the stored selection counts
        // from 0: device index 0 appears as "1:".
        text += QStringLiteral("\n\t%1: %2").arg(i + 1).arg(devices[i]->deviceName());
        const auto& modes = devices[i]->mode();
        for (size_t j = 0; j < modes.size(); ++j)
            text += QStringLiteral("\n\t\t%1: %2").arg(j + 1).arg(modes[j]->displayModeName());
    }
    return text;
}

} // namespace zn
