/*
 * Connects to the sound server on a libpulse thread and carries one stream from its start to its
 * end or failure. begin() opens the connection, sets a deadline and watches the server's state;
 * when the context is ready, the owner's connected function makes the stream, and streamChanged()
 * marks it running. Failures before that go through refuse(), which also wakes awaitStart(), and
 * later ones mostly straight to fail(), which tells the owner once. The start's outcome is shared
 * under m_startMutex, while the libpulse objects are guarded by the loop's lock.
 */
#include "Platform/Audio/PulseConnection.h"

#include "Platform/Audio/SoundServer.h"

#include <QCoreApplication>

#include <cstdint>

namespace zn {

namespace {

// A server that answers at all runs a stream within moments; a held one is not waited for.
constexpr pa_usec_t kStartPatienceUs = 3'000'000;

} // namespace

// Leaves nothing half open: each failure closes what was made. The context is set up without the
// loop's lock because the loop's thread starts last.
bool PulseConnection::open(pa_context_notify_cb_t changed, void* self)
{
    close();
    loop = pa_threaded_mainloop_new();
    context = loop ? pa_context_new(pa_threaded_mainloop_get_api(loop), "Zarnel") : nullptr;
    if (!context) {
        close();
        return false;
    }
    pa_context_set_state_callback(context, changed, self);
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(loop) < 0) {
        close();
        return false;
    }
    return true;
}

bool PulseConnection::newFloatStream(int sampleRate, int channels, pa_sample_spec* spec)
{
    *spec = {PA_SAMPLE_FLOAT32NE, std::uint32_t(sampleRate), std::uint8_t(channels)};
    pa_channel_map map;
    // Counts without a standard layout get auxiliary channels for the rest, so the map still fits
    // the spec.
    pa_channel_map_init_extend(&map, spec->channels, PA_CHANNEL_MAP_DEFAULT);
    stream = pa_stream_new(context, "Zarnel", spec, &map);
    return stream != nullptr;
}

// Must not run on the loop's own thread, since it waits for that thread to end. Does nothing when
// already closed.
void PulseConnection::close()
{
    if (!loop)
        return;
    pa_threaded_mainloop_lock(loop);
    if (deadline) {
        pa_threaded_mainloop_get_api(loop)->time_free(deadline);
        deadline = nullptr;
    }
    if (stream) {
        // The callbacks go before the disconnect, so that closing on purpose is not told to the
        // owner as a failure.
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }
    if (context) {
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }
    pa_threaded_mainloop_unlock(loop);
    // Stopping joins the loop's thread, which may need the lock to finish, so the lock is released
    // first.
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
    loop = nullptr;
}

PulseStream::PulseStream(QString device, Texts texts) : m_device(std::move(device)), m_texts(texts)
{
}

PulseStream::~PulseStream()
{
    end();
}

ZNError PulseStream::error(const QString& message) const
{
    return ZNError(QStringLiteral("com.oltodigital.zarnel.audio"), m_texts.code, message);
}

bool PulseStream::begin(void (*connected)(void*), void* owner, Failure failure, ZNError* error)
{
    // With the earlier loop stopped, the fields below can be reset without its callbacks touching
    // them.
    end();
    if (std::optional<ZNError> refusal = SoundServer::refusal())
        return zn::fail(error, *refusal);
    m_connected = connected;
    m_owner = owner;
    m_failure = std::move(failure);
    m_running = false;
    m_reported = false;
    {
        std::lock_guard lock(m_startMutex);
        // Given up before it began: nobody waits for this start any more.
        if (m_gaveUp)
            return zn::fail(error, this->error(QCoreApplication::translate("SoundServer", "The start was abandoned")));
        m_startOver = false;
        m_startError = ZNError();
    }
    if (!m_pulse.open(&PulseStream::contextChanged, this))
        return zn::fail(error, SoundServerOutage::unreachable());
    {
        // The loop already runs, so its timers may only be touched under its lock.
        const PulseLoopLock lock(m_pulse.loop);
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_pulse.loop);
        timeval at;
        // One deadline of 3 s covers both connecting and getting the stream to run.
        m_pulse.deadline = api->time_new(api, pa_timeval_add(pa_gettimeofday(&at), kStartPatienceUs),
                                         &PulseStream::deadlinePassed, this);
    }
    // This also ends a stream that already runs, as refuse() lets the not-answering error through.
    m_serverWatch = SoundServer::watch([this](SoundServerState state) {
        if (state == SoundServerState::NotAnswering)
            refuse(SoundServerOutage::notAnswering());
    });
    return true;
}

void PulseStream::end()
{
    if (m_serverWatch != 0)
        SoundServer::unwatch(std::exchange(m_serverWatch, 0));
    m_pulse.close();
    // Cleared after the loop has stopped: until then streamChanged() could still set it.
    m_running = false;
}

bool PulseStream::awaitStart(ZNError* error)
{
    std::unique_lock lock(m_startMutex);
    m_startChanged.wait(lock, [this] { return m_startOver || m_gaveUp; });
    if (m_running.load())
        return true;
    // A start given up while still under way may have no error stored; the not-answering one
    // stands in for it.
    return zn::fail(error, m_startError.message.isEmpty() ? SoundServerOutage::notAnswering() : m_startError);
}

void PulseStream::giveUpStart()
{
    {
        std::lock_guard lock(m_startMutex);
        m_gaveUp = true;
    }
    m_startChanged.notify_all();
}

bool PulseStream::newFloatStream(int sampleRate, int channels, pa_sample_spec* spec)
{
    if (m_pulse.newFloatStream(sampleRate, channels, spec))
        return true;
    refuseStream();
    return false;
}

void PulseStream::refuseStream()
{
    // The server is there and said no to this stream: that is the stream's failure, not an outage.
    QString message = QCoreApplication::translate("SoundServer", m_texts.couldNotStart).arg(m_device);
    // The server's reason is added after a colon when it gave one.
    if (const int why = pa_context_errno(m_pulse.context); why != PA_OK)
        message += QStringLiteral(": ") + QString::fromUtf8(pa_strerror(why));
    refuse(error(message));
}

void PulseStream::watchStream()
{
    pa_stream_set_state_callback(m_pulse.stream, &PulseStream::streamChanged, this);
}

void PulseStream::contextChanged(pa_context* context, void* self)
{
    auto* stream = static_cast<PulseStream*>(self);
    const pa_context_state_t state = pa_context_get_state(context);
    if (!PA_CONTEXT_IS_GOOD(state)) {
        if (stream->m_running.load())
            stream->fail(SoundServerOutage::lost());
        else
            stream->failStart();
        return;
    }
    // A stream that exists already is kept, so connected runs for the first ready state only.
    if (state == PA_CONTEXT_READY && !stream->m_pulse.stream && stream->m_connected)
        stream->m_connected(stream->m_owner);
}

void PulseStream::streamChanged(pa_stream* s, void* self)
{
    auto* stream = static_cast<PulseStream*>(self);
    const pa_stream_state_t state = pa_stream_get_state(s);
    if (state == PA_STREAM_READY) {
        // Set before m_startOver, because awaitStart() reads m_running as soon as it wakes.
        stream->m_running = true;
        {
            std::lock_guard lock(stream->m_startMutex);
            stream->m_startOver = true;
        }
        stream->m_startChanged.notify_all();
        return;
    }
    if (PA_STREAM_IS_GOOD(state))
        return;
    if (!stream->m_running.load())
        return stream->failStart();
    // A lost connection takes its streams with it, so the context tells an outage from a device
    // that went away.
    const bool serverGone = !PA_CONTEXT_IS_GOOD(pa_context_get_state(pa_stream_get_context(s)));
    stream->fail(serverGone
                     ? SoundServerOutage::lost()
                     : stream->error(
                           QCoreApplication::translate("SoundServer", stream->m_texts.wentAway).arg(stream->m_device)));
}

void PulseStream::deadlinePassed(pa_mainloop_api* api, pa_time_event* event, const timeval*, void* self)
{
    auto* stream = static_cast<PulseStream*>(self);
    api->time_free(event);
    // Forgotten here so that close() does not free the timer a second time.
    stream->m_pulse.deadline = nullptr;
    if (!stream->m_running.load())
        stream->failStart();
}

// Finds the reason from what is still good: a dead context means the server is lost or
// unreachable, a missing or still pending stream means it does not answer, and a failed stream was
// refused.
void PulseStream::failStart()
{
    const pa_context_state_t context = pa_context_get_state(m_pulse.context);
    if (!PA_CONTEXT_IS_GOOD(context))
        return refuse(SoundServerDefaults::answeredBefore() ? SoundServerOutage::lost()
                                                            : SoundServerOutage::unreachable());
    const bool streamFailed = m_pulse.stream && !PA_STREAM_IS_GOOD(pa_stream_get_state(m_pulse.stream));
    // Connected, but the server has not run the stream in all this time: it does not answer.
    if (!streamFailed)
        return refuse(SoundServerOutage::notAnswering());
    refuseStream();
}

void PulseStream::refuse(const ZNError& error)
{
    {
        std::lock_guard lock(m_startMutex);
        // A refusal that comes after the stream began to run is dropped, unless the server has
        // stopped answering.
        if (m_startOver && m_running.load() && error.code != SoundServerOutage::kNotAnsweringCode)
            return;
        // The first error is the one awaitStart() returns; later ones do not replace it.
        if (!m_startOver)
            m_startError = error;
        m_startOver = true;
    }
    m_startChanged.notify_all();
    // Called without m_startMutex, so a failure callback that calls giveUpStart() does not
    // deadlock.
    fail(error);
}

void PulseStream::fail(const ZNError& error)
{
    // The context, the stream, the deadline and the server watch can each report the same trouble;
    // the first one wins until begin() resets the flag. The connection stays open until end(), as
    // this can run on the loop's thread, where close() would wait for itself.
    if (m_reported.exchange(true))
        return;
    m_running = false;
    if (m_failure)
        m_failure(error);
}

} // namespace zn
