/*
 * Drives a DeckLink card by scheduling one frame buffer over and over. allDeckLinkDevices wraps
 * each card and calls queryDisplayModes, which gets the output, registers the callback and reads
 * the modes. Starting a mode enables the output, creates the frame, prerolls it and begins
 * playback; from then on each completion lets the delegate draw into the frame and schedules it
 * again, until stop(). m_frameMutex keeps drawing apart from starting and stopping, and
 * m_totalFrames counts the frame periods already scheduled.
 */
#include "VideoExport/DeckLink/OTDeckLinkDevice.h"

#include "VideoExport/VideoExportLog.h"

#include <QDateTime>
#include <QSize>

#include <cmath>
#include <cstring>

namespace zn {

namespace {

constexpr const char* kDeckLinkDomain = "com.oltodigital";

// Listing failures carry code 10001 and mode failures 10002, so the two can be told apart.
ZNError enumerationError(const char* message)
{
    return ZNError(QString::fromLatin1(kDeckLinkDomain), 10001, QString::fromLatin1(message));
}

ZNError modeError(const char* message)
{
    return ZNError(QString::fromLatin1(kDeckLinkDomain), 10002, QString::fromLatin1(message));
}

double wallClockNow()
{
    // In seconds, like m_frametime, against which differences of this clock are measured.
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

} // namespace

// ------------------------------------------------------------------------------ display mode

OTDeckLinkDisplayMode::~OTDeckLinkDisplayMode()
{
    if (m_mode)
        m_mode->Release();
}

void OTDeckLinkDisplayMode::setMode(IDeckLinkDisplayMode* mode)
{
    // The object takes over the caller's reference and releases the one it held; setting the same
    // pointer again releases nothing.
    if (m_mode && m_mode != mode)
        m_mode->Release();
    m_mode = mode;
}

bool OTDeckLinkDisplayMode::queryDisplayMode()
{
    if (!m_mode) {
        qCWarning(lcVideoExport) << "No mode...";
        return false;
    }
    QString name;
    DLTime duration = 0;
    DLTime scale = 0;
    // Values are read into locals first, so a failure leaves the fields as they were. A duration
    // of zero or less is refused because the frame rate divides by it.
    if (m_mode->GetName(&name) != kDLOk || m_mode->GetFrameRate(&duration, &scale) != kDLOk || duration <= 0)
        return false;
    m_name = name;
    m_frameDuration = duration;
    m_frameTimescale = scale;
    m_size = QSizeF(double(m_mode->GetWidth()), double(m_mode->GetHeight()));
    // A scale of 30000 and a duration of 1001 give about 29.97 frames per second.
    m_fps = double(scale) / double(duration);
    return true;
}

QString OTDeckLinkDisplayMode::description() const
{
    return QStringLiteral("%1: %2").arg(m_name, info());
}

QString OTDeckLinkDisplayMode::info() const
{
    return QStringLiteral("%1 * %2, %3")
        .arg(m_size.width(), 0, 'f', 1)
        .arg(m_size.height(), 0, 'f', 1)
        .arg(m_fps, 0, 'f', 3);
}

// ------------------------------------------------------------------------------ callbacks

class OTDeckLinkDevice::RenderCallback final : public IDeckLinkVideoOutputCallback {
public:
    // Holds a plain reference, so the device must unregister this callback before either of them
    // goes away.
    explicit RenderCallback(OTDeckLinkDevice& device) : m_device(device) { }
    DLResult ScheduledFrameCompleted(IDeckLinkMutableVideoFrame* frame, int result) override
    {
        m_device.renderwithCompletedFrame(frame, result);
        return kDLOk;
    }
    DLResult ScheduledPlaybackHasStopped() override
    {
        qCInfo(lcVideoExport) << "Stopped!";
        return kDLOk;
    }

private:
    OTDeckLinkDevice& m_device;
};

// ------------------------------------------------------------------------------ device

OTDeckLinkDevice::OTDeckLinkDevice(QString displayName, QString modelName, IDeckLink* device)
    : m_displayName(std::move(displayName)), m_modelName(std::move(modelName)), m_device(device), m_clock(wallClockNow)
{
}

// The order matters: playback ends first, then the callback is taken off the output, then the
// output is released, and the device last.
OTDeckLinkDevice::~OTDeckLinkDevice()
{
    stop();
    if (m_output) {
        if (m_renderCallback)
            m_output->SetScheduledFrameCompletionCallback(nullptr);
        m_output->Release();
    }
    if (m_device)
        m_device->Release();
}

// All or nothing: if one card fails, the cards already listed are dropped too and the result is
// empty. A missing iterator and an iterator without a first device give the same error.
std::vector<std::unique_ptr<OTDeckLinkDevice>> OTDeckLinkDevice::allDeckLinkDevices(DeckLinkAPI& api, ZNError* error)
{
    std::vector<std::unique_ptr<OTDeckLinkDevice>> devices;
    IDeckLinkIterator* iterator = api.CreateDeckLinkIteratorInstance();
    ZNError failure;
    IDeckLink* device = nullptr;
    if (!iterator || iterator->Next(&device) != kDLOk || !device) {
        failure = enumerationError("DeckLink Drive is not installed.");
    } else {
        while (device) {
            QString displayName;
            QString modelName;
            if (device->GetDisplayName(&displayName) != kDLOk) {
                failure = enumerationError("GetDisplayName failed.");
                device->Release();
                break;
            }
            if (device->GetModelName(&modelName) != kDLOk) {
                failure = enumerationError("GetModelName failed.");
                device->Release();
                break;
            }
            qCInfo(lcVideoExport) << displayName << ":" << modelName;
            // From here on the wrapper owns the device reference, so the break below needs no
            // Release, unlike the two above.
            auto wrapped = std::make_unique<OTDeckLinkDevice>(displayName, modelName, device);
            if (!wrapped->queryDisplayModes(&failure))
                break;
            devices.push_back(std::move(wrapped));
            // Cleared so that a pointer left from the last round can't be taken for a new device.
            device = nullptr;
            if (iterator->Next(&device) != kDLOk)
                device = nullptr;
        }
    }
    if (iterator)
        iterator->Release();
    if (!failure.isNull()) {
        qCWarning(lcVideoExport) << "Error =" << failure.message;
        devices.clear();
        fail(error, failure);
    }
    return devices;
}

// May be called again: an output and callback already there are reused, and m_modes is replaced
// only once every mode has been read. A failure empties m_modes and drops the callback, but an
// output already obtained stays until the destructor.
bool OTDeckLinkDevice::queryDisplayModes(ZNError* error)
{
    ZNError failure;
    if (!m_device) {
        failure = modeError("No device found.");
    } else if (!m_output && (m_device->QueryOutputInterface(&m_output) != kDLOk || !m_output)) {
        m_output = nullptr;
        failure = modeError("Query IID_IDeckLinkOutput failed.");
    } else {
        if (!m_renderCallback)
            m_renderCallback = std::make_unique<RenderCallback>(*this);
        IDeckLinkDisplayModeIterator* iterator = nullptr;
        if (m_output->SetScheduledFrameCompletionCallback(m_renderCallback.get()) != kDLOk) {
            failure = modeError("SetScheduledFrameCompletionCallback failed.");
        } else if (m_output->GetDisplayModeIterator(&iterator) != kDLOk || !iterator) {
            failure = modeError("GetDisplayModeIterator failed.");
        } else {
            std::vector<std::unique_ptr<OTDeckLinkDisplayMode>> modes;
            IDeckLinkDisplayMode* raw = nullptr;
            quint64 index = 1;
            while (iterator->Next(&raw) == kDLOk && raw) {
                auto mode = std::make_unique<OTDeckLinkDisplayMode>();
                mode->setIndex(index++);
                // The wrapper takes the reference before the query, so a mode that fails is
                // released on leaving the loop.
                mode->setMode(raw);
                raw = nullptr;
                if (!mode->queryDisplayMode()) {
                    failure = modeError("queryDisplayMode failed.");
                    break;
                }
                modes.push_back(std::move(mode));
            }
            iterator->Release();
            if (failure.isNull())
                m_modes = std::move(modes);
        }
    }
    if (failure.isNull())
        return true;
    m_modes.clear();
    if (m_renderCallback) {
        // The output must let go of the callback before the object is destroyed, or it would keep
        // a dangling pointer.
        if (m_output)
            m_output->SetScheduledFrameCompletionCallback(nullptr);
        m_renderCallback.reset();
    }
    qCWarning(lcVideoExport) << failure.message;
    return fail(error, failure);
}

bool OTDeckLinkDevice::startWithDisplayModeAtIndex(quint64 index, bool flip)
{
    // The index is a position in m_modes, from 0 to its size less one, whereas the numbers given
    // by setIndex start at 1.
    if (index >= m_modes.size()) {
        qCWarning(lcVideoExport, "Display Mode out of bounds (%llu/%llu)", static_cast<unsigned long long>(index),
                  static_cast<unsigned long long>(m_modes.size()));
        return false;
    }
    return startWithDisplayMode(m_modes[index].get(), flip);
}

bool OTDeckLinkDevice::startWithDisplayMode(OTDeckLinkDisplayMode* mode, bool flip)
{
    if (!mode) {
        qCWarning(lcVideoExport) << "No display mode selected!";
        return false;
    }
    if (!m_output) {
        qCWarning(lcVideoExport) << "No output initialised!";
        return false;
    }
    // Ends an earlier playback and frees its frame before the output is set up anew; returns at
    // once when there is none.
    stop();
    if (m_output->EnableVideoOutput(mode->mode()->GetDisplayMode(), 0) != kDLOk) {
        qCWarning(lcVideoExport) << "EnableVideoOutput Failed.";
        return false;
    }
    const QSize size(int(std::ceil(mode->size().width())), int(std::ceil(mode->size().height())));
    IDeckLinkMutableVideoFrame* frame = nullptr;
    // BGRA takes four bytes a pixel, so a width of 1920 gives rows of 7680 bytes. The fill loop
    // below relies on rows following one another without padding.
    if (m_output->CreateVideoFrame(size.width(), size.height(), size.width() * 4, kDLPixelFormat8BitBGRA,
                                   flip ? kDLFrameFlagFlipVertical : kDLFrameFlagDefault, &frame) != kDLOk ||
        !frame) {
        qCWarning(lcVideoExport) << "CreateVideoFrame Failed.";
        m_output->DisableVideoOutput();
        return false;
    }
    // Prerolled frames go out before anything is drawn: black, not whatever the memory held.
    void* bytes = nullptr;
    if (frame->GetBytes(&bytes) == kDLOk && bytes) {
        auto* pixels = static_cast<uchar*>(bytes);
        for (qsizetype i = 0; i < qsizetype(size.width()) * size.height(); ++i) {
            pixels[4 * i] = pixels[4 * i + 1] = pixels[4 * i + 2] = 0;
            pixels[4 * i + 3] = 255;
        }
    }
    {
        // Held through the preroll, so a completion that arrives early waits until the frame, mode
        // and counters are all set.
        std::lock_guard lock(m_frameMutex);
        m_videoFrame = frame;
        m_frameSize = size;
        m_currentDisplayMode = mode;
        m_totalFrames = 0;
        m_frametime = double(mode->frameDuration()) / double(mode->frameTimescale());
        m_accepting = true;
        preroll();
    }
    if (m_output->StartScheduledPlayback(0, mode->frameTimescale(), 1.0) != kDLOk) {
        qCWarning(lcVideoExport) << "StartScheduledPlayback Failed.";
        // Called after the lock above is released, as stop() takes the same mutex; it disables the
        // output and frees the frame.
        stop();
        return false;
    }
    qCInfo(lcVideoExport) << "Start with" << mode->description();
    return true;
}

// Shows the frame for the given number of periods, starting where the last one ended. With a
// duration of 1001 and a scale of 30000, a count of 60 gives display time 60060, or 2.002 seconds.
// Callers hold m_frameMutex, have the frame and mode set, and advance m_totalFrames themselves on
// success.
bool OTDeckLinkDevice::schedule(DLTime periods)
{
    const DLTime duration = m_currentDisplayMode->frameDuration();
    return m_output->ScheduleVideoFrame(m_videoFrame, DLTime(m_totalFrames.load()) * duration, periods * duration,
                                        m_currentDisplayMode->frameTimescale()) == kDLOk;
}

void OTDeckLinkDevice::preroll()
{
    // Rounded down: 29.97 frames per second with 0.5 seconds of buffering give 14 frames.
    const auto n = unsigned(std::trunc(m_currentDisplayMode->fps() * m_videoBufferingTime));
    qCInfo(lcVideoExport, "%u frames to freeroll...(%f)", n, m_videoBufferingTime);
    for (unsigned i = 0; i < n; ++i) {
        // A refused frame ends the preroll, so m_totalFrames counts just the accepted ones.
        if (!schedule(1))
            break;
        ++m_totalFrames;
    }
}

void OTDeckLinkDevice::renderwithCompletedFrame(IDeckLinkMutableVideoFrame* completed, int result)
{
    // Held while the delegate draws, so that stop() can't free the buffer under it; for the same
    // reason the delegate must not call stop() from renderFrameToDevice.
    std::lock_guard lock(m_frameMutex);
    if (!m_accepting || !m_videoFrame)
        return;
    void* bytes = nullptr;
    if (m_videoFrame->GetBytes(&bytes) != kDLOk || !bytes)
        return;
    const double t0 = m_clock();
    if (m_delegate)
        m_delegate->renderFrameToDevice(*this, static_cast<uchar*>(bytes), completed, result);
    const double t1 = m_clock();
    const double elapsed = t1 - t0;
    quint64 dropped = 0;
    if (elapsed > m_frametime) {
        // Drawing that overruns is made up for by showing the frame longer. With a frame time of
        // 0.04 and 0.1 spent, the ratio 2.5 rounds up to 3, so 2 frames are dropped, and the frame
        // is scheduled for 3 periods and the count rises by 3.
        const auto k = quint64(std::ceil(elapsed / m_frametime));
        dropped = k > 1 ? k - 1 : 1;
        qCWarning(lcVideoExport, "%llu frames dropped (%f / %f)", static_cast<unsigned long long>(dropped), elapsed,
                  m_frametime);
    }
    m_lastFrameRenderedTime = t1;
    if (!schedule(DLTime(dropped + 1))) {
        qCWarning(lcVideoExport) << "BlackMagic device failed to schedule video frame";
        return;
    }
    // Advanced only after the card has accepted the frame, so that the count matches what was
    // scheduled.
    m_totalFrames += dropped + 1;
}

void OTDeckLinkDevice::stop()
{
    if (!m_output)
        return;
    {
        // Waits for a render in progress; later completions find nothing to draw into.
        std::lock_guard lock(m_frameMutex);
        // Nothing was started, or it has been stopped already, so repeated calls do no harm.
        if (!m_accepting && !m_videoFrame)
            return;
        m_accepting = false;
    }
    // Called without the lock, so that a completion arriving meanwhile can take it, see
    // m_accepting cleared and return.
    m_output->StopScheduledPlayback(0, nullptr, 0);
    m_output->DisableVideoOutput();
    std::lock_guard lock(m_frameMutex);
    // Freed only once the card has stopped using it.
    if (m_videoFrame)
        m_videoFrame->Release();
    m_videoFrame = nullptr;
    m_currentDisplayMode = nullptr;
}

bool OTDeckLinkDevice::isCurrentlyRunning()
{
    bool running = false;
    // A query that fails counts as not running.
    if (!m_output || m_output->IsScheduledPlaybackRunning(&running) != kDLOk)
        return false;
    return running;
}

} // namespace zn
