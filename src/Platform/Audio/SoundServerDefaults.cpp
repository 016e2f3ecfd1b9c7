#include "Platform/Audio/SoundServerDefaults.h"

#include <pulse/pulseaudio.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace zn {

namespace {

// One connection for the process, kept on the library's own thread and told by the server when
// its defaults or devices change: the device watcher asks twice a second, which used to open a
// connection on the main thread each time.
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
            finish(std::nullopt, true);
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
    // One round of questions; the answer is whole once the three replies are in.
    struct Round {
        ServerWatch* watch;
        SoundServerDefaults answer;
        int pending = 3;
        bool failed = false;
    };

    static void stateChanged(pa_context* context, void* data)
    {
        auto* watch = static_cast<ServerWatch*>(data);
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY) {
            const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK |
                                                     PA_SUBSCRIPTION_MASK_SOURCE);
            if (pa_operation* o = pa_context_subscribe(context, mask, nullptr, nullptr))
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
    static void replied(Round* round)
    {
        if (--round->pending > 0)
            return;
        round->watch->finish(round->failed ? std::nullopt : std::optional(std::move(round->answer)));
        delete round;
    }
    static void takeServerInfo(pa_context*, const pa_server_info* info, void* data)
    {
        auto* round = static_cast<Round*>(data);
        if (info) {
            round->answer.source = QByteArray(info->default_source_name ? info->default_source_name : "");
            round->answer.sink = QByteArray(info->default_sink_name ? info->default_sink_name : "");
        } else {
            round->failed = true;
        }
        replied(round);
    }
    static void takeSink(pa_context*, const pa_sink_info* info, int eol, void* data)
    {
        auto* round = static_cast<Round*>(data);
        if (eol != 0) {
            round->failed = round->failed || eol < 0; // the connection ended before the list did
            return replied(round);
        }
        if (info && info->name)
            round->answer.sinks.push_back({QByteArray(info->name), QString::fromUtf8(info->description)});
    }
    static void takeSource(pa_context*, const pa_source_info* info, int eol, void* data)
    {
        auto* round = static_cast<Round*>(data);
        if (eol != 0) {
            round->failed = round->failed || eol < 0;
            return replied(round);
        }
        // A sink's monitor is what the sink plays, not a microphone (Qt leaves them out too).
        if (info && info->name && info->monitor_of_sink == PA_INVALID_INDEX)
            round->answer.sources.push_back({QByteArray(info->name), QString::fromUtf8(info->description)});
    }
    void askServer(pa_context* context)
    {
        auto* round = new Round{this, {}, 3, false};
        int asked = 0;
        for (pa_operation* o : {pa_context_get_server_info(context, &ServerWatch::takeServerInfo, round),
                                pa_context_get_sink_info_list(context, &ServerWatch::takeSink, round),
                                pa_context_get_source_info_list(context, &ServerWatch::takeSource, round)}) {
            if (o) {
                pa_operation_unref(o);
                ++asked;
            }
        }
        round->pending -= 3 - asked;
        if (asked < 3)
            round->failed = true;
        if (round->pending == 0) {
            finish(std::nullopt);
            delete round;
        }
    }
    void finish(std::optional<SoundServerDefaults> answer, bool lost = false)
    {
        {
            std::lock_guard lock(m_mutex);
            m_lost = m_lost || lost;
            // A reply that was under way when the server went tells of the server that went.
            m_answer = m_lost ? std::nullopt : std::move(answer);
            m_answered = true;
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

std::atomic<bool> g_outageTold{false};
std::atomic<bool> g_answered{false};

ZNError serverError(int code, const char* message)
{
    return ZNError(QStringLiteral("com.oltodigital.zarnel.audio"), code,
                   QCoreApplication::translate("SoundServer", message));
}

} // namespace

std::optional<SoundServerDefaults> SoundServerDefaults::ask()
{
    // A server that went away (or was not there) is looked for again at the next question.
    static std::mutex mutex;
    static std::unique_ptr<ServerWatch> watch;
    std::lock_guard lock(mutex);
    if (!watch || watch->lost())
        watch = std::make_unique<ServerWatch>();
    std::optional<SoundServerDefaults> answer = watch->defaults();
    if (answer)
        g_answered = true;
    return answer;
}

bool SoundServerDefaults::answeredBefore()
{
    return g_answered.load();
}

ZNError SoundServerOutage::lost()
{
    return serverError(kLostCode, "The sound server went away. Play and Record work again once it is back.");
}

ZNError SoundServerOutage::unreachable()
{
    return serverError(kUnreachableCode, "The sound server cannot be reached: nothing can be played or recorded.");
}

bool SoundServerOutage::isServerError(const ZNError& error)
{
    return error.domain == QLatin1String("com.oltodigital.zarnel.audio") &&
           (error.code == kLostCode || error.code == kUnreachableCode);
}

bool SoundServerOutage::firstReport()
{
    return !g_outageTold.exchange(true);
}

void SoundServerOutage::serverAnswered()
{
    g_outageTold = false;
}

} // namespace zn
