/*
 * Keeps the lists of cameras and microphones, the user's choice in each, and one capture session
 * that is reused while the devices stay the same. A device change schedules a scan, which refills
 * the lists and posts a notification. Choices are stored in the user defaults by device id, and
 * starting the preview finds them again in the current lists before it builds or reuses the
 * session. The preview needs a holder view first. Failures, at the start or later, end in an
 * alert.
 */
#include "Playback/LiveFeed/ZNLiveFeedManager.h"

#include "Platform/AlertService.h"
#include "Platform/Audio/SoundServerDefaults.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Playback/PlaybackLog.h"

#include <QCoreApplication>

#include <utility>

namespace zn {

namespace {

// Saved choices are found under these exact spellings; changing one makes an earlier choice read
// as no device.
const QString kVideoKey = QStringLiteral("video_capture_dev_uid");
const QString kAudioKey = QStringLiteral("audeo_capture_dev_uid");

// Nothing stored becomes the no-device id, which matches entry 0 of the lists, so it is not
// mistaken for a device that has gone.
QString remembered(const QString& key)
{
    const QString value = UserDefaults::standard().stringForKey(key);
    return value.isEmpty() ? QString::fromLatin1(kZNReservedForNoDevice) : value;
}

// Entry 0 means no device. The upper bound matters because a scan can shorten a list without
// touching the index: index 2 in a list cut from three entries to two gives no device.
std::optional<ZNCaptureDevice> chosen(const std::vector<ZNCaptureDevice>& list, qint64 index)
{
    if (index > 0 && index < qint64(list.size()))
        return list[size_t(index)];
    return std::nullopt;
}

} // namespace

ZNLiveFeedManager::ZNLiveFeedManager(std::unique_ptr<ZNCaptureBackend> backend, QObject* parent)
    : QObject(parent), m_backend(std::move(backend))
{
    m_backend->setDevicesChangedHandler([this] { connectedDeviceDidChange(); });
    // Anyone who posts this notification stops the preview. The callback captures `this`, so the
    // destructor has to remove the observer.
    m_stopObserver =
        NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(kZNStopLiveFeedPreviewNotification),
                                                        nullptr, [this](const Notification&) { stopPreviewing(); });
    // Gives both lists their no-device entry at once; the real devices come with the scan
    // scheduled next.
    reloadDevices();
    connectedDeviceDidChange();
}

ZNLiveFeedManager::~ZNLiveFeedManager()
{
    NotificationCenter::defaultCenter().removeObserver(m_stopObserver);
    if (m_previousSession && m_previousSession->isRunning())
        m_previousSession->stopRunning();
}

namespace {

// The installed manager is not owned here and wins over the made one, which stays untouched
// beneath it and is used again once the installed one is set to null.
ZNLiveFeedManager*& installedManager()
{
    static ZNLiveFeedManager* installed = nullptr;
    return installed;
}

ZNLiveFeedManager*& madeManager()
{
    static ZNLiveFeedManager* made = nullptr;
    return made;
}

} // namespace

ZNLiveFeedManager& ZNLiveFeedManager::sharedInstance()
{
    if (ZNLiveFeedManager* installed = installedManager())
        return *installed;
    ZNLiveFeedManager*& made = madeManager();
    if (!made)
        made = new ZNLiveFeedManager(makeQtCaptureBackend(), qApp);
    return *made;
}

void ZNLiveFeedManager::releaseShared()
{
    // The pointer is cleared before the delete, so a later sharedInstance() makes a new manager.
    // If none was made, nothing happens.
    delete std::exchange(madeManager(), nullptr);
}

void ZNLiveFeedManager::setSharedInstance(ZNLiveFeedManager* manager)
{
    installedManager() = manager;
}

void ZNLiveFeedManager::connectedDeviceDidChange()
{
    m_scan.schedule(0.2, [this] { scan(); }); // a burst of connections makes one scan
}

// The selected indexes are not adjusted here; they are matched to the new lists by
// reselectDeviceFromPreviousResult(). The notification goes out last, so that observers read the
// refilled lists.
void ZNLiveFeedManager::scan()
{
    m_videoDevices = m_backend->videoDevices();
    m_audioDevices = m_backend->audioDevices();
    reloadDevices();
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(kZNLiveFeedManagerDeviceConnectionDidChangeNotification), this);
}

// The entry put in front shifts the backend's devices by one: two cameras give three entries, at 1
// and 2 for the cameras. hasVideoInput() and hasAudioInput() rely on this when they test for an
// index above 0.
void ZNLiveFeedManager::reloadDevices()
{
    const QString none = QString::fromLatin1(kZNReservedForNoDevice);
    m_videoInputDevices = {{none, tr("No Video Input (Use project default)"), {}}};
    m_videoInputDevices.insert(m_videoInputDevices.end(), m_videoDevices.begin(), m_videoDevices.end());
    m_audioInputDevices = {{none, tr("No Audio Input (Use project default)"), {}}};
    m_audioInputDevices.insert(m_audioInputDevices.end(), m_audioDevices.begin(), m_audioDevices.end());
}

void ZNLiveFeedManager::reselectDeviceFromPreviousResult()
{
    auto find = [](const std::vector<ZNCaptureDevice>& list, const QString& id) -> qint64 {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].uniqueID == id)
                return qint64(i);
        return -1;
    };
    const qint64 video = find(m_videoInputDevices, remembered(kVideoKey));
    const qint64 audio = find(m_audioInputDevices, remembered(kAudioKey));
    // A device that is not found gives -1 and selects entry 0, but its stored id is not
    // overwritten. When it is plugged in again and scanned, the next call selects it once more.
    m_videoIndex = std::max<qint64>(video, 0);
    m_audioIndex = std::max<qint64>(audio, 0);
    // A remembered device that is gone must not bring its old session back.
    if (video < 0)
        m_previousVideoDevice.reset();
    if (audio < 0)
        m_previousAudioDevice.reset();
    emit indexOfSelectedVideoInputDeviceChanged();
    emit indexOfSelectedAudioInputDeviceChanged();
    UserDefaults::standard().sync();
}

void ZNLiveFeedManager::setIndex(qint64 index, qint64& field, const std::vector<ZNCaptureDevice>& list,
                                 const QString& key, void (ZNLiveFeedManager::*changed)())
{
    if (index == field)
        return;
    field = index;
    if (index >= 0 && index < qint64(list.size())) {
        // The id is stored rather than the index, since positions shift as devices come and go.
        // Choosing entry 0 stores the no-device id.
        const QString id = list[size_t(index)].uniqueID;
        if (UserDefaults::standard().stringForKey(key) != id) {
            UserDefaults::standard().setString(key, id);
            UserDefaults::standard().sync();
        }
    } else {
        // With three entries, -1 or 5 ends here: the selection falls back to no device, the stored
        // id is kept, and the signal is still emitted.
        qCWarning(lcPlayback) << "Out of bounds?";
        field = 0;
    }
    emit(this->*changed)();
}

void ZNLiveFeedManager::setIndexOfSelectedVideoInputDevice(qint64 index)
{
    setIndex(index, m_videoIndex, m_videoInputDevices, kVideoKey,
             &ZNLiveFeedManager::indexOfSelectedVideoInputDeviceChanged);
}

void ZNLiveFeedManager::setIndexOfSelectedAudioInputDevice(qint64 index)
{
    setIndex(index, m_audioIndex, m_audioInputDevices, kAudioKey,
             &ZNLiveFeedManager::indexOfSelectedAudioInputDeviceChanged);
}

void ZNLiveFeedManager::startPreviewing()
{
    // The stored ids decide, not the current indexes. Until a scan has filled the lists, a stored
    // device is not found and counts as not chosen.
    reselectDeviceFromPreviousResult();
    if (!m_holder) {
        qCWarning(lcPlayback) << "Current Preview Layer holder is nil!";
        return;
    }
    if (m_previousSession && m_previousSession->isRunning())
        m_previousSession->stopRunning();
    const std::optional<ZNCaptureDevice> camera = chosen(m_videoInputDevices, m_videoIndex);
    const std::optional<ZNCaptureDevice> microphone = chosen(m_audioInputDevices, m_audioIndex);
    if (!camera && !microphone)
        return; // nothing chosen: the feed stays stopped
    ZNError error;
    ZNCaptureSession* session = captureSessionWithVideoCaptureDevice(camera, microphone, &error);
    if (!session) {
        qCWarning(lcPlayback) << error.message;
        tell(tr("The live feed cannot start"), error);
        return;
    }
    session->setPreviewView(m_holder);
    // This manager observes the notification too, so it has to be posted before startRunning();
    // posted after, it would stop the session just started.
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNStopLiveFeedPreviewNotification), this);
    session->startRunning();
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNLiveFeedPreviewSessionDidStartNotification), this);
}

void ZNLiveFeedManager::stopPreviewing()
{
    if (m_previousSession && m_previousSession->isRunning())
        m_previousSession->stopRunning();
}

ZNCaptureSession* ZNLiveFeedManager::captureSessionWithVideoCaptureDevice(
    const std::optional<ZNCaptureDevice>& camera, const std::optional<ZNCaptureDevice>& microphone, ZNError* error)
{
    if (m_previousSession && m_previousSession->isRunning())
        m_previousSession->stopRunning();
    // The comparison covers id, name and picture size of both devices. A reused session keeps the
    // volume it was built with, as the volume is read only for a new one.
    if (m_previousSession && camera == m_previousVideoDevice && microphone == m_previousAudioDevice)
        return m_previousSession.get();
    // Forgotten before the attempt, so that a failed build leaves no devices on record for a
    // session that is then dropped.
    m_previousVideoDevice.reset();
    m_previousAudioDevice.reset();
    // Testing for a valid value tells an unset volume from a stored 0: unset plays at 1.0, while 0
    // stays silent.
    const float volume =
        float(UserDefaults::standard().objectForKey(QStringLiteral("movie_play_audio_volume")).isValid()
                  ? UserDefaults::standard().doubleForKey(QStringLiteral("movie_play_audio_volume"))
                  : 1.0);
    std::unique_ptr<ZNCaptureSession> session = m_backend->makeSession(camera, microphone, volume, error);
    if (!session) {
        qCWarning(lcPlayback) << (camera ? "Failed to get video capture input" : "Failed to get audio capture input");
        m_previousSession.reset();
        return nullptr;
    }
    if (camera && !camera->activeFormatSize.isEmpty())
        m_previousVideoCaptureSize = camera->activeFormatSize;
    // Set before the session is handed out, because starting it can already report a failure. The
    // manager owns the session, so `this` outlives the handler's use.
    session->setFailureHandler([this](const ZNError& failed) {
        qCWarning(lcPlayback) << "The live feed lost a device:" << failed.message;
        tell(tr("The live feed lost a device"), failed);
    });
    m_previousVideoDevice = camera;
    m_previousAudioDevice = microphone;
    m_previousSession = std::move(session);
    return m_previousSession.get();
}

void ZNLiveFeedManager::setCurrentPreviewLayerHolderView(QWidget* view)
{
    if (view) {
        m_holder = view;
        if (m_previousSession)
            m_previousSession->setPreviewView(view);
        return;
    }
    // Without a view the session is stopped and its picture removed, but it is kept, so a later
    // start with the same devices can take it again.
    if (m_holder && m_previousSession) {
        if (m_previousSession->isRunning())
            m_previousSession->stopRunning();
        m_previousSession->setPreviewView(nullptr);
    }
    m_holder = nullptr;
}

// With a camera selected, this is the size from the last session built with a camera of known
// size, not that of the list entry.
QSizeF ZNLiveFeedManager::liveFeedVideoSize() const
{
    return hasVideoInput() ? m_previousVideoCaptureSize : QSizeF(1280, 720);
}

QString ZNLiveFeedManager::selectedVideoInputDeviceName() const
{
    const std::optional<ZNCaptureDevice> device = chosen(m_videoInputDevices, m_videoIndex);
    return device ? device->localizedName : tr("No Video Input");
}

QString ZNLiveFeedManager::selectedAudioInputDeviceName() const
{
    const std::optional<ZNCaptureDevice> device = chosen(m_audioInputDevices, m_audioIndex);
    return device ? device->localizedName : tr("No Audio Input");
}

void ZNLiveFeedManager::tell(const QString& title, const ZNError& error)
{
    // An outage of the sound server is told once, by whoever hears of it first; the same alert
    // again while it is up is not put over it.
    if (!SoundServerOutage::shouldTell(error))
        return;
    // An outage of the sound server brings its own title; an empty one means another kind of
    // error, and the caller's title is used.
    const QString server = SoundServerOutage::alertTitle(error);
    AlertService::instance().ask({server.isEmpty() ? title : server, error.message, {tr("Close")}},
                                 m_holder ? m_holder->window() : nullptr, {});
}

// Acts only on a session built with a microphone whose audio is off. On a stopped session the
// microphone is heard from its next start.
void ZNLiveFeedManager::turnOnAudio()
{
    if (m_previousSession && m_previousAudioDevice && !m_previousSession->holdsAudioInput())
        m_previousSession->addAudioInput();
}

void ZNLiveFeedManager::turnOffAudio()
{
    if (m_previousSession && m_previousAudioDevice && m_previousSession->holdsAudioInput())
        m_previousSession->removeAudioInput();
}

} // namespace zn
