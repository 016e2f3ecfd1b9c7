#pragma once

#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ZNError.h"
#include "Playback/ZNPlaybackServices.h"

#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zn {

inline constexpr const char* kZNLiveFeedManagerDeviceConnectionDidChangeNotification =
    "ZNLiveFeedManagerDeviceConnectionDidChangeNotification";
inline constexpr const char* kZNStopLiveFeedPreviewNotification = "kZNStopLiveFeedPreviewNotification";
inline constexpr const char* kZNLiveFeedPreviewSessionDidStartNotification =
    "kZNLiveFeedPreviewSessionDidStartNotification";
inline constexpr const char* kZNReservedForNoDevice = "_reserved_for_no_device";

// A camera or a microphone as the capture backend lists it.
struct ZNCaptureDevice {
    QString uniqueID;
    QString localizedName;
    QSizeF activeFormatSize; // cameras: the active format's picture size; empty when unknown
    friend bool operator==(const ZNCaptureDevice&, const ZNCaptureDevice&) = default;
};

// A capture session built from a camera and a microphone (either may be absent).
class ZNCaptureSession {
public:
    virtual ~ZNCaptureSession() = default;
    virtual bool isRunning() const = 0;
    virtual void startRunning() = 0;
    virtual void stopRunning() = 0;
    // The microphone's input, monitored on the system output.
    virtual bool holdsAudioInput() const = 0;
    virtual void addAudioInput() = 0;
    virtual void removeAudioInput() = 0;
    // Shows the camera's picture in the view (none: nowhere).
    virtual void setPreviewView(QWidget* view) = 0;
    // Told on the main thread when a device of the running session fails (unplugged, its server
    // gone, a part of the platform missing); the session goes on without it.
    using FailureHandler = std::function<void(const ZNError& error)>;
    virtual void setFailureHandler(FailureHandler handler) { (void)handler; }
};

// The platform's capture devices and sessions (Qt Multimedia; a fake in tests).
class ZNCaptureBackend {
public:
    virtual ~ZNCaptureBackend() = default;
    virtual std::vector<ZNCaptureDevice> videoDevices() const = 0;
    virtual std::vector<ZNCaptureDevice> audioDevices() const = 0;
    // Fails when a device cannot be opened.
    virtual std::unique_ptr<ZNCaptureSession> makeSession(const std::optional<ZNCaptureDevice>& camera,
                                                          const std::optional<ZNCaptureDevice>& microphone,
                                                          float monitorVolume, ZNError* error) = 0;
    // Runs the handler whenever a device is connected or disconnected.
    virtual void setDevicesChangedHandler(std::function<void()> handler) = 0;
};

// The capture backend: cameras over Qt Multimedia (QCamera in a capture session, its frames
// drawn in the preview), microphones on the application's one sound engine (a capture of the
// sound server monitored on its default output), so that nothing of it waits on the main thread.
std::unique_ptr<ZNCaptureBackend> makeQtCaptureBackend();

// The live camera and microphone that may stand in for the project's video and sound. The lists
// start with a no-device entry; the choices are remembered by device id. Main thread.
class ZNLiveFeedManager : public QObject, public ZNLiveFeedInputs {
    Q_OBJECT
public:
    explicit ZNLiveFeedManager(std::unique_ptr<ZNCaptureBackend> backend, QObject* parent = nullptr);
    ~ZNLiveFeedManager() override;

    // The application's manager over Qt Multimedia, made on first use, or the one installed.
    static ZNLiveFeedManager& sharedInstance();
    // Stands in for the application's manager (tests, with fake devices); none: back to it.
    static void setSharedInstance(ZNLiveFeedManager* manager);
    // Lets go of the application's manager, made on first use, with its devices and session, so
    // that none is held while the application object goes (the application, at its end).
    static void releaseShared();

    const std::vector<ZNCaptureDevice>& videoInputDevices() const { return m_videoInputDevices; }
    const std::vector<ZNCaptureDevice>& audioInputDevices() const { return m_audioInputDevices; }
    qint64 indexOfSelectedVideoInputDevice() const { return m_videoIndex; }
    qint64 indexOfSelectedAudioInputDevice() const { return m_audioIndex; }
    void setIndexOfSelectedVideoInputDevice(qint64 index);
    void setIndexOfSelectedAudioInputDevice(qint64 index);
    bool hasVideoInput() const override { return m_videoIndex > 0; }
    bool hasAudioInput() const override { return m_audioIndex > 0; }
    void turnOnAudio() override;
    void turnOffAudio() override;

    void connectedDeviceDidChange();
    void reloadDevices();
    void reselectDeviceFromPreviousResult();
    void startPreviewing();
    void stopPreviewing();
    void setCurrentPreviewLayerHolderView(QWidget* view);
    QWidget* currentPreviewLayerHolderView() const { return m_holder; }
    QSizeF liveFeedVideoSize() const;
    QString selectedVideoInputDeviceName() const;
    QString selectedAudioInputDeviceName() const;
    ZNCaptureSession* session() const { return m_previousSession.get(); }
    // Builds the session, or takes the last one again when it was built from the same devices.
    ZNCaptureSession* captureSessionWithVideoCaptureDevice(const std::optional<ZNCaptureDevice>& camera,
                                                           const std::optional<ZNCaptureDevice>& microphone,
                                                           ZNError* error);

signals:
    void indexOfSelectedVideoInputDeviceChanged();
    void indexOfSelectedAudioInputDeviceChanged();

private:
    void scan();
    // Tells the user why a device of the feed does not run.
    void tell(const QString& title, const ZNError& error);
    void setIndex(qint64 index, qint64& field, const std::vector<ZNCaptureDevice>& list, const QString& key,
                  void (ZNLiveFeedManager::*changed)());

    std::unique_ptr<ZNCaptureBackend> m_backend;
    std::vector<ZNCaptureDevice> m_videoDevices, m_audioDevices;
    std::vector<ZNCaptureDevice> m_videoInputDevices, m_audioInputDevices;
    qint64 m_videoIndex = 0;
    qint64 m_audioIndex = 0;
    QPointer<QWidget> m_holder;
    std::unique_ptr<ZNCaptureSession> m_previousSession;
    std::optional<ZNCaptureDevice> m_previousVideoDevice, m_previousAudioDevice;
    QSizeF m_previousVideoCaptureSize;
    DelayedCall m_scan;
    ObserverToken m_stopObserver = 0;
};

} // namespace zn
