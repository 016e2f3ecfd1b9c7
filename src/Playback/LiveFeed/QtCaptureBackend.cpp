/*
 * Lists cameras and microphones for the live feed and builds the sessions that show the one and
 * play the other. Cameras come from Qt's media devices, which a separate thread has to bring up
 * first; until then none is listed and a session that asks for one is refused. Microphones come
 * from the sound engine and do not wait for that. A session passes frames from the video sink to a
 * label inside the preview view, and samples from the capture to the monitor. Changes to either
 * kind of device reach the same handler.
 */
#include "Playback/LiveFeed/ZNLiveFeedManager.h"

#include "Platform/Audio/AudioDeviceWatcher.h"
#include "Platform/Audio/AudioInput.h"
#include "Platform/Audio/AudioMonitor.h"
#include "Platform/Audio/SoundServer.h"
#include "Platform/MainQueue.h"

#include <QAudioDevice>
#include <QCamera>
#include <QCameraDevice>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVBoxLayout>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace zn {

namespace {

ZNError captureError(const QString& message)
{
    return ZNError(QStringLiteral("com.oltodigital.zarnel.livefeed"), 1, message);
}

// The microphone heard on the sound server's default output, through the sound engine: the
// capture and the output run on the server library's threads, and their start and stop never
// wait on the server. Main thread.
class LiveMicrophone {
public:
    using Failed = std::function<void(const ZNError& error)>;

    LiveMicrophone(ZNCaptureDevice device, float volume) : m_device(std::move(device)), m_volume(volume) { }
    ~LiveMicrophone() { stop(); }
    LiveMicrophone(const LiveMicrophone&) = delete;
    LiveMicrophone& operator=(const LiveMicrophone&) = delete;

    bool isRunning() const { return m_input != nullptr; }
    // A failure now or later is told through `failed`, on the main thread, once per start.
    void start(const Failed& failed)
    {
        if (m_input)
            return;
        // The id was decoded from UTF-8 in audioDevices(), so encoding it again gives the id the
        // sound engine listed. makeSession() has looked the microphone up before, but it may have
        // gone since; a null input is reported as not connected.
        std::unique_ptr<AudioInput> input = AudioInput::create(m_device.uniqueID.toUtf8());
        if (!input)
            return failed(notConnected(m_device));
        auto monitor = std::make_unique<AudioMonitor>(AudioOutput::create(), QByteArray(), kFormat, m_volume);
        // The monitor and the capture share this flag through their copies of `later`: if both
        // fail, the first is told and the second dropped. It is atomic because the two may report
        // from different threads.
        auto told = std::make_shared<std::atomic<bool>>(false);
        // Only posts, so that the handler, which stops and destroys the streams, does not run
        // inside a callback of one of them. The weak pointer is checked when the posted call runs,
        // since stop() or the destructor may have come in between.
        auto later = [alive = std::weak_ptr<bool>(m_alive), told, failed](const ZNError& error) {
            if (told->exchange(true))
                return;
            mainQueue().post([alive, failed, error] {
                if (alive.lock())
                    failed(error);
            });
        };
        monitor->output().setFailureCallback(later);
        ZNError error;
        if (!monitor->start(&error))
            return failed(error);
        // The capture keeps a plain pointer. Moving the unique_ptr into m_monitor does not move
        // the monitor itself, and stop() ends the capture before the monitor is destroyed.
        AudioMonitor* heard = monitor.get();
        if (!input->start(
                kFormat, [heard](const AudioCaptureBlock& block) { heard->push(block.samples, block.frames); }, later,
                &error))
            return failed(error);
        // Stored only once both have started, so isRunning() stays false after a failed start and
        // start() can be tried again.
        m_monitor = std::move(monitor);
        m_input = std::move(input);
    }
    void stop()
    {
        // Replacing the token expires the weak pointers taken by the earlier start(), so failures
        // still waiting in the main queue are ignored. The next start() takes the new token.
        m_alive = std::make_shared<bool>(true); // what the streams told before is no longer news
        if (m_input)
            m_input->stop(); // no capture reaches the monitor after this
        m_input.reset();
        m_monitor.reset();
    }

    static ZNError notConnected(const ZNCaptureDevice& device)
    {
        return captureError(QCoreApplication::translate("ZNLiveFeedManager", "The microphone %1 is not connected")
                                .arg(device.localizedName));
    }

private:
    // Given to the capture and the monitor alike, so blocks are pushed on just as they arrive.
    static constexpr AudioStreamFormat kFormat{48000, 2};

    ZNCaptureDevice m_device;
    float m_volume;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::unique_ptr<AudioMonitor> m_monitor;
    std::unique_ptr<AudioInput> m_input; // after the monitor it feeds: stops first
};

// The microphone is started only when the session runs, has one and has its audio turned on.
// m_running records what was asked for: a camera or microphone that fails is told through the
// handler and leaves it true.
class QtCaptureSession final : public ZNCaptureSession {
public:
    QtCaptureSession(std::unique_ptr<QCamera> camera, const std::optional<ZNCaptureDevice>& microphone, float volume)
        : m_camera(std::move(camera))
    {
        if (microphone)
            m_microphone = std::make_unique<LiveMicrophone>(*microphone, volume);
        if (m_camera) {
            m_session.setCamera(m_camera.get());
            QObject::connect(
                m_camera.get(), &QCamera::errorOccurred, &m_sink, [this](QCamera::Error, const QString& why) {
                    tell(captureError(
                        QCoreApplication::translate("ZNLiveFeedManager", "The camera cannot be used: %1").arg(why)));
                });
        }
        m_session.setVideoSink(&m_sink);
        // Each frame is fitted into the label with its proportions kept: a 1280x720 frame in a
        // 640x480 label is drawn at 640x360, centred, with 60 black rows above and below.
        QObject::connect(&m_sink, &QVideoSink::videoFrameChanged, &m_sink, [this](const QVideoFrame& frame) {
            if (m_label)
                m_label->setPixmap(QPixmap::fromImage(frame.toImage()).scaled(m_label->size(), Qt::KeepAspectRatio));
        });
    }
    ~QtCaptureSession() override { stopRunning(); }

    bool isRunning() const override { return m_running; }
    void startRunning() override
    {
        if (m_camera)
            m_camera->start();
        // Set before listen(), which starts nothing while this is false. The microphone can fail
        // within that call, so the failure handler must be in place before the session is started.
        m_running = true;
        listen();
    }
    void stopRunning() override
    {
        if (m_camera)
            m_camera->stop();
        if (m_microphone)
            m_microphone->stop();
        // m_holdsAudio is left as it is, so the next startRunning() brings the microphone back if
        // it was on and leaves it silent if it was off.
        m_running = false;
    }
    bool holdsAudioInput() const override { return m_microphone && m_holdsAudio; }
    void addAudioInput() override
    {
        m_holdsAudio = true;
        listen();
    }
    void removeAudioInput() override
    {
        m_holdsAudio = false;
        if (m_microphone)
            m_microphone->stop();
    }
    void setPreviewView(QWidget* view) override
    {
        // If the view was destroyed first, it took its child label with it; the QPointer is then
        // null and the delete does nothing.
        delete m_label; // the label belongs to the view it was put in
        m_label = nullptr;
        if (!view)
            return;
        m_label = new QLabel(view);
        m_label->setAlignment(Qt::AlignCenter);
        m_label->setStyleSheet(QStringLiteral("background: black"));
        m_label->setGeometry(view->rect());
        m_label->show();
        view->installEventFilter(&m_viewWatcher);
    }
    void setFailureHandler(FailureHandler handler) override { m_failure = std::move(handler); }

private:
    // Keeps the picture as large as the view that shows it.
    class ViewWatcher final : public QObject {
    public:
        explicit ViewWatcher(QtCaptureSession& session) : m_owner(session) { }
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            // The filter stays installed on views used earlier, so the parent check is what keeps
            // their resizes from changing a label that now sits in another view.
            if (event->type() == QEvent::Resize && m_owner.m_label && m_owner.m_label->parent() == watched)
                m_owner.m_label->setGeometry(static_cast<QWidget*>(watched)->rect());
            return false;
        }

    private:
        QtCaptureSession& m_owner;
    };

    // Called whenever one of its conditions may have become true, so startRunning() and
    // addAudioInput() work in either order. Capturing `this` holds because the session owns the
    // microphone, whose destructor discards failures not yet delivered.
    void listen()
    {
        if (m_running && m_holdsAudio && m_microphone)
            m_microphone->start([this](const ZNError& error) {
                m_microphone->stop(); // the feed goes on without it; turned on again, it tries again
                tell(error);
            });
    }
    void tell(const ZNError& error)
    {
        if (m_failure)
            m_failure(error);
    }

    QMediaCaptureSession m_session;
    std::unique_ptr<QCamera> m_camera;
    std::unique_ptr<LiveMicrophone> m_microphone;
    QVideoSink m_sink;
    QPointer<QLabel> m_label;
    ViewWatcher m_viewWatcher{*this};
    FailureHandler m_failure;
    bool m_holdsAudio = true;
    bool m_running = false;
};

// Qt's media devices connect to the sound server on first use and wait for it on the calling thread,
// for as long as a held server keeps them waiting. That first use runs on a thread of its own, which
// then keeps Qt's audio engine's events; the backend lists no camera until it is done, then tells
// of its devices. Once made, Qt's devices answer from what its engine last heard.
class QtMediaDevicesWarmUp {
public:
    static bool ready() { return state().ready.load(); }
    // Starts it once; `done` runs on the main thread once it is ready.
    static void start(std::function<void()> done)
    {
        State& s = state();
        if (s.ready.load()) {
            done();
            return;
        }
        // Queued before the check for a started thread, so a caller that comes while the thread is
        // still waiting is served by that same run.
        s.waiting.push_back(std::move(done));
        if (std::exchange(s.started, true))
            return;
        std::thread([] {
            QMediaDevices::audioInputs();
            mainQueue().post([] {
                State& ready = state();
                // Turned true before the callbacks run, so a callback that lists cameras already
                // gets them. The list is emptied by the exchange, so each callback runs once.
                ready.ready = true;
                for (const std::function<void()>& told : std::exchange(ready.waiting, {}))
                    told();
            });
            // Nothing outside can reach this loop to quit it, so the thread is detached and stays
            // until the process ends.
            QEventLoop events;
            events.exec();
        }).detach();
    }

private:
    struct State {
        std::atomic<bool> ready{false};
        bool started = false; // these two on the main thread
        std::vector<std::function<void()>> waiting;
    };
    // One state for the whole process: a backend made later finds the devices ready and starts no
    // second thread.
    static State& state()
    {
        static State s;
        return s;
    }
};

class QtCaptureBackend final : public ZNCaptureBackend {
public:
    QtCaptureBackend()
    {
        // The waiting list can outlive the backend, hence the weak pointer. If the devices are
        // ready already, this runs inside the constructor, where no handler is set yet and tell()
        // does nothing.
        QtMediaDevicesWarmUp::start([alive = std::weak_ptr<bool>(m_alive), this] {
            if (alive.lock())
                tell();
        });
        QObject::connect(&m_microphones, &AudioDeviceWatcher::devicesChanged, &m_context, [this] { tell(); });
    }

    std::vector<ZNCaptureDevice> videoDevices() const override
    {
        std::vector<ZNCaptureDevice> result;
        if (!devices())
            return result;
        for (const QCameraDevice& device : QMediaDevices::videoInputs()) {
            QSizeF size;
            // The first listed format stands for the camera's picture size. A camera without
            // formats keeps the default QSizeF, which counts as empty and so as unknown.
            if (!device.videoFormats().isEmpty())
                size = device.videoFormats().constFirst().resolution();
            result.push_back({QString::fromUtf8(device.id()), device.description(), size});
        }
        return result;
    }
    std::vector<ZNCaptureDevice> audioDevices() const override
    {
        std::vector<ZNCaptureDevice> result;
        for (const AudioInputDevice& device : AudioInput::availableDevices())
            result.push_back({QString::fromUtf8(device.id), device.description, {}});
        return result;
    }
    std::unique_ptr<ZNCaptureSession> makeSession(const std::optional<ZNCaptureDevice>& camera,
                                                  const std::optional<ZNCaptureDevice>& microphone, float volume,
                                                  ZNError* error) override
    {
        // Checked only when a camera is asked for, so a session with a microphone alone can be
        // built before Qt's devices are ready. A refusal by the sound server explains the wait
        // better than the general message and takes its place.
        if (camera && !devices()) {
            const std::optional<ZNError> why = SoundServer::refusal();
            fail(error, captureError(why ? why->message
                                         : QCoreApplication::translate("ZNLiveFeedManager",
                                                                       "The cameras are still being looked for.")));
            return nullptr;
        }
        std::unique_ptr<QCamera> cameraInput;
        if (camera) {
            for (const QCameraDevice& device : QMediaDevices::videoInputs())
                if (QString::fromUtf8(device.id()) == camera->uniqueID)
                    cameraInput = std::make_unique<QCamera>(device);
            // A camera missing from Qt's list leaves cameraInput null and gets the same message as
            // one that reports an error. The camera is only made here; it starts with the session.
            if (!cameraInput || cameraInput->error() != QCamera::NoError || !cameraInput->isAvailable()) {
                fail(error,
                     captureError(QCoreApplication::translate("ZNLiveFeedManager", "The camera %1 cannot be opened")
                                      .arg(camera->localizedName)));
                return nullptr;
            }
        }
        if (microphone) {
            const std::vector<ZNCaptureDevice> listed = audioDevices();
            if (std::none_of(listed.begin(), listed.end(),
                             [&](const ZNCaptureDevice& d) { return d.uniqueID == microphone->uniqueID; })) {
                fail(error, LiveMicrophone::notConnected(*microphone));
                return nullptr;
            }
        }
        return std::make_unique<QtCaptureSession>(std::move(cameraInput), microphone, volume);
    }
    void setDevicesChangedHandler(std::function<void()> handler) override { m_handler = std::move(handler); }

private:
    // Qt's devices, once its engine has been made off this thread; none before.
    QMediaDevices* devices() const
    {
        // Made on the first call after the warm-up, and camera changes are told only from then on.
        // The tell() at the end of the warm-up leads the handler's owner to list the cameras,
        // which makes that first call.
        if (!m_devices && QtMediaDevicesWarmUp::ready()) {
            m_devices = std::make_unique<QMediaDevices>();
            QObject::connect(m_devices.get(), &QMediaDevices::videoInputsChanged, &m_context, [this] { tell(); });
        }
        return m_devices.get();
    }
    void tell() const
    {
        if (m_handler)
            m_handler();
    }

    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QObject m_context; // ends the connections with the backend
    AudioDeviceWatcher m_microphones;
    mutable std::unique_ptr<QMediaDevices> m_devices;
    std::function<void()> m_handler;
};

} // namespace

std::unique_ptr<ZNCaptureBackend> makeQtCaptureBackend()
{
    return std::make_unique<QtCaptureBackend>();
}

} // namespace zn
