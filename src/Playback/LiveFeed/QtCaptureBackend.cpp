#include "Playback/LiveFeed/ZNLiveFeedManager.h"

#include "Platform/Audio/SoundServer.h"
#include "Platform/MainQueue.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QAudioOutput>
#include <QCamera>
#include <QCameraDevice>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVBoxLayout>
#include <QVideoFrame>
#include <QVideoSink>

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

class QtCaptureSession final : public ZNCaptureSession {
public:
    QtCaptureSession(std::unique_ptr<QCamera> camera, std::unique_ptr<QAudioInput> input, float volume)
        : m_camera(std::move(camera)), m_input(std::move(input))
    {
        if (m_camera)
            m_session.setCamera(m_camera.get());
        if (m_input) {
            m_monitor = std::make_unique<QAudioOutput>(QMediaDevices::defaultAudioOutput());
            m_monitor->setVolume(volume);
            m_session.setAudioInput(m_input.get());
            m_session.setAudioOutput(m_monitor.get());
        }
        m_session.setVideoSink(&m_sink);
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
        m_running = true;
    }
    void stopRunning() override
    {
        if (m_camera)
            m_camera->stop();
        m_running = false;
    }
    bool holdsAudioInput() const override { return m_session.audioInput() != nullptr; }
    void addAudioInput() override { m_session.setAudioInput(m_input.get()); }
    void removeAudioInput() override { m_session.setAudioInput(nullptr); }
    void setPreviewView(QWidget* view) override
    {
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

private:
    // Keeps the picture as large as the view that shows it.
    class ViewWatcher final : public QObject {
    public:
        explicit ViewWatcher(QtCaptureSession& session) : m_owner(session) { }
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Resize && m_owner.m_label && m_owner.m_label->parent() == watched)
                m_owner.m_label->setGeometry(static_cast<QWidget*>(watched)->rect());
            return false;
        }

    private:
        QtCaptureSession& m_owner;
    };

    QMediaCaptureSession m_session;
    std::unique_ptr<QCamera> m_camera;
    std::unique_ptr<QAudioInput> m_input;
    std::unique_ptr<QAudioOutput> m_monitor;
    QVideoSink m_sink;
    QPointer<QLabel> m_label;
    ViewWatcher m_viewWatcher{*this};
    bool m_running = false;
};

// Qt's media devices connect to the sound server on first use and wait for it on the calling thread,
// for as long as a held server keeps them waiting. That first use runs on a thread of its own, which
// then keeps Qt's audio engine's events; the backend lists nothing until it is done, then tells of
// its devices. Once made, Qt's devices answer from what its engine last heard.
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
        s.waiting.push_back(std::move(done));
        if (std::exchange(s.started, true))
            return;
        std::thread([] {
            QMediaDevices::audioInputs();
            mainQueue().post([] {
                State& ready = state();
                ready.ready = true;
                for (const std::function<void()>& told : std::exchange(ready.waiting, {}))
                    told();
            });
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
        QtMediaDevicesWarmUp::start([alive = std::weak_ptr<bool>(m_alive), this] {
            if (alive.lock())
                tell();
        });
    }

    std::vector<ZNCaptureDevice> videoDevices() const override
    {
        std::vector<ZNCaptureDevice> result;
        if (!devices())
            return result;
        for (const QCameraDevice& device : QMediaDevices::videoInputs()) {
            QSizeF size;
            if (!device.videoFormats().isEmpty())
                size = device.videoFormats().constFirst().resolution();
            result.push_back({QString::fromUtf8(device.id()), device.description(), size});
        }
        return result;
    }
    std::vector<ZNCaptureDevice> audioDevices() const override
    {
        std::vector<ZNCaptureDevice> result;
        if (!devices())
            return result;
        for (const QAudioDevice& device : QMediaDevices::audioInputs())
            result.push_back({QString::fromUtf8(device.id()), device.description(), {}});
        return result;
    }
    std::unique_ptr<ZNCaptureSession> makeSession(const std::optional<ZNCaptureDevice>& camera,
                                                  const std::optional<ZNCaptureDevice>& microphone, float volume,
                                                  ZNError* error) override
    {
        if ((camera || microphone) && !devices()) {
            const std::optional<ZNError> why = SoundServer::refusal();
            fail(error, captureError(why ? why->message : QStringLiteral("The sound server has not answered yet.")));
            return nullptr;
        }
        std::unique_ptr<QCamera> cameraInput;
        if (camera) {
            for (const QCameraDevice& device : QMediaDevices::videoInputs())
                if (QString::fromUtf8(device.id()) == camera->uniqueID)
                    cameraInput = std::make_unique<QCamera>(device);
            if (!cameraInput || cameraInput->error() != QCamera::NoError) {
                fail(error, captureError(QStringLiteral("The camera %1 cannot be opened").arg(camera->localizedName)));
                return nullptr;
            }
        }
        std::unique_ptr<QAudioInput> audioInput;
        if (microphone) {
            for (const QAudioDevice& device : QMediaDevices::audioInputs())
                if (QString::fromUtf8(device.id()) == microphone->uniqueID)
                    audioInput = std::make_unique<QAudioInput>(device);
            if (!audioInput) {
                fail(error,
                     captureError(QStringLiteral("The microphone %1 cannot be opened").arg(microphone->localizedName)));
                return nullptr;
            }
        }
        return std::make_unique<QtCaptureSession>(std::move(cameraInput), std::move(audioInput), volume);
    }
    void setDevicesChangedHandler(std::function<void()> handler) override { m_handler = std::move(handler); }

private:
    // Qt's devices, once its engine has been made off this thread; none before.
    QMediaDevices* devices() const
    {
        if (!m_devices && QtMediaDevicesWarmUp::ready()) {
            m_devices = std::make_unique<QMediaDevices>();
            QObject::connect(m_devices.get(), &QMediaDevices::videoInputsChanged, &m_context, [this] { tell(); });
            QObject::connect(m_devices.get(), &QMediaDevices::audioInputsChanged, &m_context, [this] { tell(); });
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
    mutable std::unique_ptr<QMediaDevices> m_devices;
    std::function<void()> m_handler;
};

} // namespace

std::unique_ptr<ZNCaptureBackend> makeQtCaptureBackend()
{
    return std::make_unique<QtCaptureBackend>();
}

} // namespace zn
