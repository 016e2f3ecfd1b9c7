/*
 * Runs the ReWire link: it connects to a device of a mixer application, polls its message port on
 * a worker thread and sends messages of one or five bytes back. connectReWireDevice has to succeed
 * before polling or sending, because it obtains the port handle that both use. Sync times from
 * play and seek messages go to the delegate straight from the polling thread, while the play,
 * stop, seek and close calls are queued for the main thread. On destruction the polling ends
 * before the port is closed.
 */
#include "Playback/ReWire/OTReWirePanel.h"

#include "Platform/AppPaths.h"
#include "Platform/MainQueue.h"
#include "Playback/PlaybackLog.h"
#include "Playback/ReWire/OTReWireUtil.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <array>
#include <chrono>

namespace zn {

namespace {

// Message codes, carried in the first byte. A seek adds a signed big-endian position in bytes 1 to
// 4; an incoming play may carry the same, followed by a 64-bit big-endian host time in bytes 5 to
// 12.
constexpr std::uint8_t kPlay = 1;
constexpr std::uint8_t kStop = 2;
constexpr std::uint8_t kSeek = 3;
constexpr std::uint8_t kRequestSeek = 5;
constexpr std::uint8_t kDidPlay = 6;
constexpr std::uint8_t kDidStop = 7;
constexpr std::uint8_t kClose = 8;
constexpr std::uint16_t kChannel = 0;
// All bits set marks a play message whose host time is missing; the poll then uses its own clock
// reading.
constexpr std::uint64_t kNoHostTime = ~std::uint64_t(0);

QString panelText(const char* text)
{
    return QCoreApplication::translate("OTReWirePanel", text);
}

// Looks where the library is installed on other systems; no ReWire library exists for this one,
// so a bundle found there still cannot be loaded.
class SystemLoader final : public RWPLoader {
public:
    QStringList supportFolders() const override
    {
        return {OTReWireUtil::rootPathForReWire(), QStringLiteral("/usr/share")};
    }
    bool exists(const QString& path) const override { return QFileInfo::exists(path); }
    std::unique_ptr<RWPLibrary> open(const QString&) override { return nullptr; }
};

} // namespace

std::unique_ptr<ZNReWirePanelLink> OTReWirePanel::makeForApplication(OTReWirePanelDelegate& delegate)
{
    // Function-local statics: the library interface is set up on first use and shared by the
    // panels made here. The loader comes first so that it is destroyed last.
    static SystemLoader loader;
    static RWPApi api(loader);
    return std::make_unique<OTReWirePanel>(api, delegate, QStringLiteral("Zarnel ReWire Device"),
                                           QStringLiteral("ZNsg"));
}

OTReWirePanel::OTReWirePanel(RWPApi& api, OTReWirePanelDelegate& delegate, const QString& deviceName,
                             const QString& portSignature, Environment environment)
    : m_api(api), m_delegate(delegate), m_env(std::move(environment)), m_deviceName(deviceName),
      m_devicePortSignature(portSignature)
{
    // Hooks left empty fall back to the real checks and the real clock, so a caller may replace
    // just some of them.
    if (!m_env.isReWireInstalled)
        m_env.isReWireInstalled = &OTReWireUtil::isReWireInstalled;
    if (!m_env.isZarnelPlugInInstalled)
        m_env.isZarnelPlugInInstalled = &OTReWireUtil::isZarnelPlugInInstalled;
    if (!m_env.hostClock)
        m_env.hostClock = &HostClock::nowNanoseconds;
}

// The flag is cleared first so that closures still waiting in the main queue do nothing; they
// share it, so it outlives the panel. The polling thread is joined before the disconnect because
// it reads through the port handle. The closures test the flag on the main thread, so the panel
// has to be destroyed there too.
OTReWirePanel::~OTReWirePanel()
{
    *m_alive = false;
    stopPolling();
    disconnectReWire();
}

// Logs the failure and has the delegate show it. The poll calls this from its own thread, so the
// delegate must accept the alert there as well as on the main thread.
void OTReWirePanel::showAlertMessageForAPI(const QString& function, int errorCode)
{
    const QString error = OTReWireUtil::errorStringWithReWireErrorCode(errorCode);
    qCWarning(lcPlayback).noquote() << QStringLiteral("%1 failed with error %2").arg(function, error);
    m_delegate.showReWireErrorAlert(panelText("%1 Failed: %2").arg(function, error));
}

// Goes through installation checks, opening, the mixer check, loading the device and connecting
// the port, and stops with false at the first step that fails. The link counts as open only after
// the last step.
bool OTReWirePanel::connectReWireDevice()
{
    if (!m_env.isReWireInstalled()) {
        qCWarning(lcPlayback) << "ReWire is not installed to the system!";
        m_delegate.showReWireErrorAlert(panelText("ReWire is not installed to the system correctly. Please install "
                                                  "ReWire and Zarnel ReWire Plug-in first and restart Zarnel."));
        return false;
    }
    if (!m_env.isZarnelPlugInInstalled()) {
        qCWarning(lcPlayback) << "Zarnel ReWire Plug-in is not installed to the system!";
        m_delegate.showReWireErrorAlert(panelText("Zarnel ReWire Plug-in is not installed to the system correctly. "
                                                  "Please install Zarnel ReWire Plug-in to \"%1\" and restart Zarnel.")
                                            .arg(OTReWireUtil::pathForZarnelReWirPlugIn()));
        return false;
    }
    // Stored in the member because disconnectReWire has to unload the device under the same name.
    if (m_deviceName.isEmpty())
        m_deviceName = QStringLiteral("Zarnel ReWire Device");
    if (m_devicePortSignature.isEmpty())
        m_devicePortSignature = QStringLiteral("ZNsg");
    // The subsystem can still be open from an attempt that failed at a later step, and is then not
    // opened again.
    if (!m_api.isOpen() && !openReWireSubSystem()) {
        qCWarning(lcPlayback) << "Failed to open ReWire...";
        return false;
    }
    bool running = false;
    if (const RWPResult result = m_api.isReWireMixerAppRunning(&running); result != kRWPSuccess) {
        showAlertMessageForAPI(QStringLiteral("RWPIsReWireMixerAppRunning"), result);
        return false;
    }
    if (!running) {
        qCInfo(lcPlayback) << "Mixer is not running...";
        m_delegate.showReWireErrorAlert(panelText("ReWire plug-in is not running. Please run or restart a ReWire Mixer "
                                                  "Application before trying again. Please see our website for more "
                                                  "information."));
        // Closed here so that the next attempt starts by opening the subsystem again instead of
        // keeping a session without a mixer.
        m_api.close();
        m_delegate.closeReWire();
        return false;
    }
    const RWPResult loaded = m_api.loadDevice(m_deviceName);
    if (loaded != kRWPSuccess) {
        // This result goes to the log alone; other load failures also raise an alert.
        if (loaded == 3)
            qCWarning(lcPlayback).noquote()
                << QStringLiteral("Device %1 is not installed correctly?").arg(m_deviceName);
        else
            showAlertMessageForAPI(QStringLiteral("RWPLoadDevice"), loaded);
        return false;
    }
    if (const RWPResult connected = m_api.comConnect(m_devicePortSignature, &m_panelPortHandle);
        connected != kRWPSuccess) {
        showAlertMessageForAPI(QStringLiteral("RWPComConnect"), connected);
        return false;
    }
    // Set last, because canClose and disconnectReWire take it to mean that there is a port and a
    // device to release.
    m_rewireOpen.store(true);
    return true;
}

bool OTReWirePanel::openReWireSubSystem()
{
    const RWPResult result = m_api.open();
    if (result == kRWPSuccess)
        return true;
    showAlertMessageForAPI(QStringLiteral("RWPOpen"), result);
    return false;
}

// Answers true when nothing is open. A query that fails also counts as true, so a broken
// connection cannot keep the panel from closing.
bool OTReWirePanel::canClose()
{
    if (!m_rewireOpen.load())
        return true;
    bool ok = true;
    if (const RWPResult result = m_api.isCloseOK(&ok); result != kRWPSuccess) {
        qCWarning(lcPlayback).noquote() << QStringLiteral("%1 failed with error %2")
                                               .arg(QStringLiteral("RWPIsCloseOK"),
                                                    OTReWireUtil::errorStringWithReWireErrorCode(result));
        return true;
    }
    return ok;
}

// Undoes the connection in reverse order: port, device, subsystem. A failure in the first two is
// reported but does not stop the rest; if the close fails, the link stays marked as open. False
// can mean a refusal, a failed close or that nothing was connected.
bool OTReWirePanel::disconnectReWire()
{
    if (!canClose()) {
        qCWarning(lcPlayback) << "Can't close!";
        return false;
    }
    // Needed besides canClose, which answers true for a link that is not open.
    if (!m_rewireOpen.load() || !m_panelPortHandle)
        return false;
    if (const RWPResult result = m_api.comDisconnect(m_panelPortHandle); result != kRWPSuccess)
        showAlertMessageForAPI(QStringLiteral("RWPComDisconnect"), result);
    if (const RWPResult result = m_api.unloadDevice(m_deviceName); result != kRWPSuccess)
        showAlertMessageForAPI(QStringLiteral("RWPUnloadDevice"), result);
    if (const RWPResult result = m_api.close(); result != kRWPSuccess) {
        showAlertMessageForAPI(QStringLiteral("RWPClose"), result);
        return false;
    }
    m_rewireOpen.store(false);
    return true;
}

void OTReWirePanel::startPolling()
{
    // An earlier thread must be joined first: assigning to a std::thread that is still joinable
    // terminates the program. Resetting the flag before that join could also let the old loop run
    // on.
    stopPolling();
    {
        std::lock_guard lock(m_pollMutex);
        m_cancelled = false;
    }
    m_thread = std::thread([this] { pollingLoop(); });
}

// Returns once the thread has ended, waiting for a poll in progress to finish. It does nothing
// when no thread runs. It must not be called on the polling thread, which would then join itself.
void OTReWirePanel::stopPolling()
{
    if (!m_thread.joinable())
        return;
    {
        // Changed under the mutex so that the loop cannot miss the wake-up between testing the
        // flag and starting to wait.
        std::lock_guard lock(m_pollMutex);
        m_cancelled = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void OTReWirePanel::pollingLoop()
{
    const auto interval = std::chrono::duration<double>(kReadIntervalInSeconds);
    std::unique_lock lock(m_pollMutex);
    while (!m_cancelled) {
        // The lock is dropped during the poll, which calls the library and the delegate, so
        // stopPolling can set the flag meanwhile.
        lock.unlock();
        pollFromReWirePort();
        lock.lock();
        // Waits out the interval but returns at once when cancelled; the predicate keeps a
        // spurious wake-up from starting an early poll.
        m_wake.wait_for(lock, interval, [this] { return m_cancelled; });
    }
}

// Drains the messages waiting on the port. Each is decoded by its first byte and its length, its
// sync times are handed over at once and its action is queued, so the main queue receives the
// actions in the order they arrived.
void OTReWirePanel::pollFromReWirePort()
{
    std::uint32_t available = 0;
    if (m_api.comBytesAvailable(m_panelPortHandle, kChannel, &available) != kRWPSuccess)
        return;
    // Read once before the loop, so all messages of this poll share one arrival time.
    const auto now = std::uint64_t(m_env.hostClock());
    double lastSeek = -1.0;
    bool playSeen = false;
    bool seekSeen = false;
    // Wraps an action so that it tests the shared flag when it runs, not when it is posted; the
    // panel may be destroyed in between.
    auto queue = [alive = m_alive](std::function<void()> fn) {
        mainQueue().post([alive, fn = std::move(fn)] {
            if (*alive)
                fn();
        });
    };
    std::array<std::uint8_t, 64> message{};
    while (available != 0) {
        std::uint32_t size = 1;
        const RWPResult read =
            m_api.comRead(m_panelPortHandle, kChannel, std::uint32_t(message.size()), message.data(), &size);
        // Ends the loop even though the byte count announced more.
        if (read == kRWPNoMoreMessages)
            break;
        if (read != kRWPSuccess) {
            showAlertMessageForAPI(QStringLiteral("RWPComRead"), read);
        } else if (size > 0) {
            // The length tests below rely on this limit: they compare against size before reading
            // at fixed offsets in the buffer.
            size = std::min<std::uint32_t>(size, std::uint32_t(message.size()));
            const double latency = m_delegate.externalApplicationLatency();
            switch (message[0]) {
            case kPlay: {
                // A play without a position starts from the last seek, which may have come in an
                // earlier poll, together with that seek's arrival time.
                std::uint64_t hostTime = m_previousSeekArrivalTime;
                double start = latency + m_previousSeekTime;
                // 13 bytes are one for the code, four for the position and eight for the host
                // time, hence the offsets 1 and 5.
                if (size >= 13) { // a position and the host time it holds at
                    hostTime = OTReWireUtil::Unpack64BitUnsignedBig(message.data() + 5);
                    if (hostTime == kNoHostTime) {
                        qCWarning(lcPlayback)
                            << "****** ReWire plug-in failed to send the correct value of the host time";
                        hostTime = now;
                    }
                    start = latency + OTReWireUtil::GetTimeFromPPQ15360(
                                          OTReWireUtil::Unpack32BitSignedBig(message.data() + 1), kTempo);
                } else if (size >= 5) {
                    // With a position but no host time, the position is taken to hold at the time
                    // of this poll.
                    hostTime = now;
                    start = latency + OTReWireUtil::GetTimeFromPPQ15360(
                                          OTReWireUtil::Unpack32BitSignedBig(message.data() + 1), kTempo);
                }
                // These three are set directly and not queued, so they are in place before the
                // queued playByMixer runs. The delegate has to accept them on the polling thread.
                m_delegate.setHostTimeWhenSyncInfoArrived(std::int64_t(hostTime));
                m_delegate.setStartTimeForSync(start);
                m_delegate.setShouldStartWithSync(true);
                queue([this] {
                    qCInfo(lcPlayback) << "ReWire Play Message Received!";
                    m_delegate.playByMixer();
                });
                playSeen = true;
                break;
            }
            case kStop:
                queue([this] {
                    qCInfo(lcPlayback) << "ReWire Stop Message Received!";
                    // Cleared inside the queued action, so it takes effect on the main thread just
                    // before the stop.
                    m_delegate.setShouldStartWithSync(false);
                    m_delegate.stopByMixer();
                });
                break;
            case kSeek: {
                if (size < 5)
                    break; // no position: nothing to seek to
                const std::int32_t position = OTReWireUtil::Unpack32BitSignedBig(message.data() + 1);
                const double t = OTReWireUtil::GetTimeFromPPQ15360(position, kTempo);
                seekSeen = true;
                lastSeek = t;
                qCInfo(lcPlayback, "ReWire Seek Message Received! (%u -> %f, tempo=%u)", unsigned(position), t, kTempo);
                // Kept without the latency, because a later play adds the latency of its own
                // moment. A seek to 10.0 with latency 0.2 sets the start to 10.2; a bare play
                // after it with latency 0.3 sets 10.3.
                m_previousSeekTime = t;
                m_previousSeekArrivalTime = now;
                m_delegate.setStartTimeForSync(latency + t);
                m_delegate.setHostTimeWhenSyncInfoArrived(std::int64_t(now));
                // The delegate gets the plain position here; the latency is part of the sync start
                // time alone.
                queue([this, t] { m_delegate.seekByMixer(t); });
                break;
            }
            // The return also skips the closing play or seek at the end of this function, so the
            // close is the last action this poll queues.
            case kClose:
                queue([this] { m_delegate.closeReWire(); });
                return; // what follows in this poll stays unread
            default:
                break;
            }
        }
        // Asks again after each message, which also picks up those that arrived during the loop.
        if (m_api.comBytesAvailable(m_panelPortHandle, kChannel, &available) != kRWPSuccess)
            break;
    }
    // One more action follows the batch: a play if there was one, else a seek to the last
    // position. Seeks to 4 and 8 in one poll thus queue 4, 8 and 8 again, so the delegate has to
    // cope with repeated calls.
    if (playSeen)
        queue([this] { m_delegate.playByMixer(); });
    else if (seekSeen)
        queue([this, lastSeek] { m_delegate.seekByMixer(lastSeek); });
}

// The common path of the send methods. A null buffer gives false without an alert; a failed send
// gives false and raises one. The port handle must come from a successful connect.
bool OTReWirePanel::sendMesaage(const std::uint8_t* bytes, std::uint32_t size)
{
    if (!bytes)
        return false;
    if (const RWPResult result = m_api.comSend(m_panelPortHandle, kChannel, size, bytes); result != kRWPSuccess) {
        showAlertMessageForAPI(QStringLiteral("RWPComSend"), result);
        return false;
    }
    return true;
}

bool OTReWirePanel::sendPlayMessage()
{
    qCInfo(lcPlayback) << "Sending ReWire Play Message...";
    const std::uint8_t message[] = {kPlay};
    return sendMesaage(message, sizeof message);
}

bool OTReWirePanel::sendSeekMessage(double seconds)
{
    // The same layout that the poll expects of an incoming seek: the code, then the position in
    // four big-endian bytes, converted with the same fixed tempo.
    std::uint8_t message[5] = {kSeek};
    OTReWireUtil::Pack32BitSignedBig(message + 1, OTReWireUtil::GetPPQ15360FromTime(kTempo, seconds));
    return sendMesaage(message, sizeof message);
}

bool OTReWirePanel::sendStopMessage()
{
    const std::uint8_t message[] = {kStop};
    return sendMesaage(message, sizeof message);
}

// This code and the two responses below travel outwards only: the poll has no case for them and
// would ignore them.
bool OTReWirePanel::sendRequestSeekToCurrentTimeMessage()
{
    const std::uint8_t message[] = {kRequestSeek};
    return sendMesaage(message, sizeof message);
}

bool OTReWirePanel::sendDidPlayResponse()
{
    const std::uint8_t message[] = {kDidPlay};
    return sendMesaage(message, sizeof message);
}

bool OTReWirePanel::sendDidStopResponse()
{
    const std::uint8_t message[] = {kDidStop};
    return sendMesaage(message, sizeof message);
}

} // namespace zn
