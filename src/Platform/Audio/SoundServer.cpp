/*
 * Watches the sound server over a connection used for nothing else and publishes what it learns to
 * other threads. A timer on the library's thread drives it: tick reconnects a context that ended,
 * or sends a probe and measures how long its reply takes. A ready connection, a subscription event
 * or a probe that finds news starts a round of three questions, and replied publishes the answer
 * once the last reply is in. Every change of state goes through setState, which wakes waiting
 * threads, runs the watchers on the spot and posts changed() to the main queue.
 */
#include "Platform/Audio/SoundServer.h"

#include "Platform/MainQueue.h"
#include "Platform/PlatformLog.h"

#include <pulse/pulseaudio.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

namespace zn {

namespace {

// In microseconds. The tick is the resolution of the other two: a probe due after 500,000 goes out
// at the first tick that finds that much time gone.
constexpr pa_usec_t kTickUs = 250'000;
constexpr pa_usec_t kProbeEveryUs = 500'000;
constexpr pa_usec_t kReconnectEveryUs = 1'000'000;

// Kept apart from the watch, so that asking does not start one (a process may yet choose its
// server before its first stream).
std::atomic<bool> g_everAnswered{false};

pa_usec_t nowUs()
{
    timeval tv;
    return pa_timeval_load(pa_gettimeofday(&tv));
}

// Lives on the server library's thread for the whole process; its answer and state are read
// under a mutex that no round trip is ever made under.
class Watch {
public:
    // The loop does not run yet while the first connection and the timer are set up, so no
    // callback overlaps this code. Without a loop or a thread nothing ticks, and the state stays
    // Absent.
    Watch()
    {
        m_loop = pa_threaded_mainloop_new();
        if (!m_loop) {
            setState(SoundServerState::Absent);
            return;
        }
        pa_threaded_mainloop_set_name(m_loop, "zn-sound-server");
        pa_threaded_mainloop_lock(m_loop);
        connect();
        timeval at;
        m_tick = pa_threaded_mainloop_get_api(m_loop)->time_new(
            pa_threaded_mainloop_get_api(m_loop), pa_timeval_add(pa_gettimeofday(&at), kTickUs), &Watch::ticked, this);
        pa_threaded_mainloop_unlock(m_loop);
        if (pa_threaded_mainloop_start(m_loop) < 0)
            setState(SoundServerState::Absent);
    }
    // The watch lives as long as the process: its thread ends with it.
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    SoundServerState state()
    {
        std::lock_guard lock(m_mutex);
        return m_state;
    }
    std::optional<SoundServerDefaults> answer()
    {
        std::lock_guard lock(m_mutex);
        return m_answer;
    }
    SoundServerState settled(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        m_settled.wait_for(lock, timeout, [this] { return m_state != SoundServerState::Looking; });
        return m_state;
    }
    int watch(SoundServer::StateCallback callback)
    {
        std::lock_guard lock(m_watchersMutex);
        m_watchers.emplace(++m_lastWatcher, std::move(callback));
        return m_lastWatcher;
    }
    // setState holds the same mutex while it runs the callbacks, so the erase waits for a call
    // under way. A callback that itself calls watch or unwatch would block on its own thread.
    void unwatch(int id)
    {
        std::lock_guard lock(m_watchersMutex);
        m_watchers.erase(id);
    }

private:
    // One round of questions; the answer is whole once the three replies are in.
    struct Round {
        Watch* watch;
        pa_context* context;
        SoundServerDefaults answer;
        // Counts questions, not callbacks: with two sinks takeSink runs three times, and just the
        // last call, the end of the list, takes one off.
        int pending = 3;
        bool failed = false;
    };

    void connect()
    {
        if (m_context) {
            // The callbacks come off first, so that nothing the old context still does is taken
            // for news of the new one.
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        // A probe sent on the old context gets no reply any more. Left set, its time would count
        // against the new connection and make it look held.
        m_probeSentAt = 0;
        m_connectingSince = nowUs();
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Zarnel");
        if (!m_context)
            return;
        pa_context_set_state_callback(m_context, &Watch::contextChanged, this);
        pa_context_set_subscribe_callback(m_context, &Watch::serverChanged, this);
        // PA_CONTEXT_NOAUTOSPAWN keeps the watch from starting a server itself: it looks for one
        // that already runs.
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            lost();
    }

    // A refused connect and a context that ended both come here. The forced announcement sends
    // changed() after a failed retry even when the state stays the same.
    void lost()
    {
        m_retryAt = nowUs() + kReconnectEveryUs;
        setState(g_everAnswered.load() ? SoundServerState::Gone : SoundServerState::Absent, true);
    }

    static void contextChanged(pa_context* context, void* data)
    {
        auto* watch = static_cast<Watch*>(data);
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY) {
            // Subscribed before the first round is asked, so that a device that comes while the
            // replies are under way brings an event, and with it another round.
            const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK |
                                                     PA_SUBSCRIPTION_MASK_SOURCE);
            if (pa_operation* o = pa_context_subscribe(context, mask, nullptr, nullptr))
                pa_operation_unref(o);
            watch->askServer(context);
        } else if (!PA_CONTEXT_IS_GOOD(state)) {
            watch->lost();
        }
    }
    static void serverChanged(pa_context* context, pa_subscription_event_type_t, uint32_t, void* data)
    {
        static_cast<Watch*>(data)->askServer(context);
    }

    static void ticked(pa_mainloop_api* api, pa_time_event* event, const timeval*, void* data)
    {
        auto* watch = static_cast<Watch*>(data);
        watch->tick();
        timeval at;
        // A time event fires once, so it is armed again after each tick; otherwise probes and
        // retries would stop.
        api->time_restart(event, pa_timeval_add(pa_gettimeofday(&at), kTickUs));
    }
    // Takes one step at most: reconnect, judge a connection being made, judge the probe that is
    // out, or send the next one. The patience of 2000 ms becomes 2,000,000 µs, so a probe still
    // unanswered at 2,250,000 makes the state NotAnswering. That probe stays out, and no second
    // one is sent: its late reply is what ends the hold.
    void tick()
    {
        const pa_usec_t now = nowUs();
        const pa_context_state_t state = m_context ? pa_context_get_state(m_context) : PA_CONTEXT_FAILED;
        if (!PA_CONTEXT_IS_GOOD(state)) {
            if (now >= m_retryAt)
                connect();
            return;
        }
        const pa_usec_t patience = pa_usec_t(SoundServer::kPatience.count()) * 1000;
        if (state != PA_CONTEXT_READY) {
            // A server that took the connection and says nothing more is held.
            if (now - m_connectingSince > patience)
                setState(SoundServerState::NotAnswering);
            return;
        }
        if (m_probeSentAt != 0) {
            if (now - m_probeSentAt > patience)
                setState(SoundServerState::NotAnswering);
            return;
        }
        if (now - m_lastProbe < kProbeEveryUs)
            return;
        m_probeSentAt = now;
        m_lastProbe = now;
        if (pa_operation* o = pa_context_get_server_info(m_context, &Watch::probed, this))
            pa_operation_unref(o);
    }
    static void probed(pa_context* context, const pa_server_info* info, void* data)
    {
        auto* watch = static_cast<Watch*>(data);
        if (context != watch->m_context)
            return;
        watch->m_probeSentAt = 0;
        if (!info)
            return;
        bool defaultsMoved = false;
        {
            // The lock ends with this block because state(), called below, takes the same mutex,
            // and one thread cannot lock it twice.
            std::lock_guard lock(watch->m_mutex);
            defaultsMoved =
                watch->m_answer &&
                (watch->m_answer->sink != QByteArray(info->default_sink_name ? info->default_sink_name : "") ||
                 watch->m_answer->source != QByteArray(info->default_source_name ? info->default_source_name : ""));
        }
        // A round after a hold catches what changed meanwhile and makes the server answering again.
        if (defaultsMoved || watch->state() == SoundServerState::NotAnswering)
            watch->askServer(context);
    }

    // Ends one question, and with the last one the round. A round that failed, or whose context
    // has been replaced since, is deleted without touching m_answer, so readers never get a
    // half-filled answer.
    static void replied(Round* round)
    {
        if (--round->pending > 0)
            return;
        Watch* watch = round->watch;
        if (round->context == watch->m_context && !round->failed) {
            bool listsChanged = false;
            {
                // Compared before the move below empties the round's answer. The lists compare in
                // order, so the same devices told in another order count as a change.
                std::lock_guard lock(watch->m_mutex);
                listsChanged = !watch->m_answer || watch->m_answer->sink != round->answer.sink ||
                               watch->m_answer->source != round->answer.source ||
                               watch->m_answer->sinks != round->answer.sinks ||
                               watch->m_answer->sources != round->answer.sources;
                watch->m_answer = std::move(round->answer);
                g_everAnswered = true;
            }
            watch->setState(SoundServerState::Answering, listsChanged);
        }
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
        // A sink's monitor is what the sink plays, not a microphone.
        if (info && info->name && info->monitor_of_sink == PA_INVALID_INDEX)
            round->answer.sources.push_back({QByteArray(info->name), QString::fromUtf8(info->description)});
    }
    // A question cancelled (its connection went before the reply) gets no reply: it counts as a
    // failed one, so that the round still ends.
    static void questionChanged(pa_operation* operation, void* data)
    {
        if (pa_operation_get_state(operation) != PA_OPERATION_CANCELLED)
            return;
        auto* round = static_cast<Round*>(data);
        round->failed = true;
        replied(round);
    }
    // Runs inside a library callback, so no reply can come before it returns and pending can still
    // be corrected: with two requests made out of three it drops from 3 to 2, and the round is
    // marked failed. With none made, no reply would ever delete the round, so it is deleted here.
    void askServer(pa_context* context)
    {
        auto* round = new Round{this, context, {}, 3, false};
        int asked = 0;
        for (pa_operation* o : {pa_context_get_server_info(context, &Watch::takeServerInfo, round),
                                pa_context_get_sink_info_list(context, &Watch::takeSink, round),
                                pa_context_get_source_info_list(context, &Watch::takeSource, round)}) {
            if (o) {
                pa_operation_set_state_callback(o, &Watch::questionChanged, round);
                pa_operation_unref(o);
                ++asked;
            }
        }
        round->pending -= 3 - asked;
        if (asked < 3)
            round->failed = true;
        if (round->pending == 0)
            delete round;
    }

    // The order matters: the state is stored and m_mutex released before the watchers run, so that
    // they may read the state, and the outage flag is cleared before they hear of Answering.
    // Watchers are told of a real change alone; changedAnyway also announces new devices under an
    // unchanged state.
    void setState(SoundServerState state, bool changedAnyway = false)
    {
        bool changed = false;
        {
            std::lock_guard lock(m_mutex);
            changed = m_state != state;
            m_state = state;
            if (state != SoundServerState::Answering && state != SoundServerState::NotAnswering)
                m_answer.reset(); // the devices went with the server
        }
        m_settled.notify_all();
        if (changed && state == SoundServerState::Answering)
            SoundServerOutage::serverAnswered();
        if (changed) {
            std::lock_guard lock(m_watchersMutex);
            for (const auto& [id, callback] : m_watchers)
                callback(state);
        }
        if (changed || changedAnyway)
            announce();
    }
    // States change on the library's thread, while the SoundServer object belongs to the
    // application's, so the signal goes through the main queue. Without an application the news is
    // dropped.
    static void announce()
    {
        if (!QCoreApplication::instance())
            return;
        mainQueue().post([] { emit SoundServer::instance().changed(); });
    }

    pa_threaded_mainloop* m_loop = nullptr;
    // On the library's thread:
    pa_context* m_context = nullptr;
    pa_time_event* m_tick = nullptr;
    pa_usec_t m_connectingSince = 0;
    pa_usec_t m_retryAt = 0;
    pa_usec_t m_probeSentAt = 0; // 0 while no probe is out
    pa_usec_t m_lastProbe = 0;

    std::mutex m_mutex;
    std::condition_variable m_settled;
    SoundServerState m_state = SoundServerState::Looking; // guarded by m_mutex, as is m_answer
    std::optional<SoundServerDefaults> m_answer;

    std::mutex m_watchersMutex;
    std::map<int, SoundServer::StateCallback> m_watchers; // guarded by m_watchersMutex
    int m_lastWatcher = 0;
};

Watch& theWatch()
{
    static Watch* watch = new Watch; // never destroyed: streams may ask until the very end
    return *watch;
}

} // namespace

SoundServer& SoundServer::instance()
{
    // The first caller may be on any thread, and an object can be moved only from the thread it
    // lives on, so the move is made here, before others can reach it. Made before the application
    // exists, it stays on its maker's thread.
    static SoundServer* server = [] {
        auto* made = new SoundServer;
        if (QCoreApplication* app = QCoreApplication::instance(); app && QThread::currentThread() != app->thread())
            made->moveToThread(app->thread());
        return made;
    }();
    theWatch();
    return *server;
}

SoundServerState SoundServer::state()
{
    return theWatch().state();
}

SoundServerState SoundServer::settledState(std::chrono::milliseconds timeout)
{
    // The main thread never waits on the server: it takes what is known now.
    if (MainQueue::isMainThread()) {
        qCWarning(lcPlatform) << "The sound server's state was asked for on the main thread: not waited for";
        return theWatch().state();
    }
    return theWatch().settled(timeout);
}

std::optional<ZNError> SoundServer::refusal()
{
    switch (state()) {
    case SoundServerState::NotAnswering:
        return SoundServerOutage::notAnswering();
    case SoundServerState::Absent:
        return SoundServerOutage::unreachable();
    case SoundServerState::Gone:
        return SoundServerOutage::lost();
    default:
        return std::nullopt;
    }
}

int SoundServer::watch(StateCallback callback)
{
    return theWatch().watch(std::move(callback));
}

void SoundServer::unwatch(int id)
{
    theWatch().unwatch(id);
}

// The first use starts the watch, so an early caller may get none although a server runs;
// changed() tells when to ask again.
std::optional<SoundServerDefaults> SoundServerDefaults::ask()
{
    return theWatch().answer();
}

bool SoundServerDefaults::answeredBefore()
{
    return g_everAnswered.load();
}

} // namespace zn
