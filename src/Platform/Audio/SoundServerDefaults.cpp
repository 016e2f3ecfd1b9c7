#include "Platform/Audio/SoundServerDefaults.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace zn {

namespace {

// One connection for the process, kept on the library's own thread and told by the server when
// its defaults change: the device watcher asks twice a second, which used to open a connection
// on the main thread each time.
class ServerWatch {
public:
    ServerWatch()
    {
        m_loop = pa_threaded_mainloop_new();
        if (!m_loop)
            return;
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Zarnel");
        if (!m_context)
            return;
        pa_context_set_state_callback(m_context, &ServerWatch::stateChanged, this);
        pa_context_set_subscribe_callback(m_context, &ServerWatch::serverChanged, this);
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
            pa_threaded_mainloop_start(m_loop) < 0)
            finish(std::nullopt);
    }
    ~ServerWatch()
    {
        if (m_loop)
            pa_threaded_mainloop_stop(m_loop);
        if (m_context) {
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        if (m_loop)
            pa_threaded_mainloop_free(m_loop);
    }
    ServerWatch(const ServerWatch&) = delete;
    ServerWatch& operator=(const ServerWatch&) = delete;

    // The latest answer; the first call waits a moment for it. None once the server is gone.
    std::optional<SoundServerDefaults> defaults()
    {
        constexpr auto kPatience = std::chrono::milliseconds(500);
        std::unique_lock lock(m_mutex);
        m_told.wait_for(lock, kPatience, [this] { return m_answered; });
        return m_answer;
    }
    bool lost()
    {
        std::lock_guard lock(m_mutex);
        return m_lost;
    }

private:
    static void stateChanged(pa_context* context, void* data)
    {
        auto* watch = static_cast<ServerWatch*>(data);
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY) {
            if (pa_operation* o = pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr))
                pa_operation_unref(o);
            watch->askServer(context);
        } else if (!PA_CONTEXT_IS_GOOD(state)) {
            watch->finish(std::nullopt, true);
        }
    }
    static void serverChanged(pa_context* context, pa_subscription_event_type_t, uint32_t, void* data)
    {
        static_cast<ServerWatch*>(data)->askServer(context);
    }
    static void takeServerInfo(pa_context*, const pa_server_info* info, void* data)
    {
        auto* watch = static_cast<ServerWatch*>(data);
        if (!info)
            return watch->finish(std::nullopt);
        watch->finish(SoundServerDefaults{QByteArray(info->default_source_name ? info->default_source_name : ""),
                                          QByteArray(info->default_sink_name ? info->default_sink_name : "")});
    }
    void askServer(pa_context* context)
    {
        if (pa_operation* o = pa_context_get_server_info(context, &ServerWatch::takeServerInfo, this))
            pa_operation_unref(o);
        else
            finish(std::nullopt);
    }
    void finish(std::optional<SoundServerDefaults> answer, bool lost = false)
    {
        {
            std::lock_guard lock(m_mutex);
            m_answer = std::move(answer);
            m_answered = true;
            m_lost = m_lost || lost;
        }
        m_told.notify_all();
    }

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_told;
    std::optional<SoundServerDefaults> m_answer; // guarded by m_mutex, as are the two below
    bool m_answered = false;
    bool m_lost = false;
};

} // namespace

std::optional<SoundServerDefaults> SoundServerDefaults::ask()
{
    // A server that went away (or was not there) is looked for again at the next question.
    static std::mutex mutex;
    static std::unique_ptr<ServerWatch> watch;
    std::lock_guard lock(mutex);
    if (!watch || watch->lost())
        watch = std::make_unique<ServerWatch>();
    return watch->defaults();
}

} // namespace zn
