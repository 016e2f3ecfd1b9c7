/*
 * Stands in for a real player, with time that moves only on request. The time is kept by the
 * current item, not here: setTime(), advance() and finished seeks write it there, and without an
 * item they change no time. Completions either go through the main queue, guarded by the shared
 * m_alive flag, or wait in m_heldSeeks until completeSeeks(). Requests are also recorded for a
 * test to inspect.
 */
#include "Platform/Media/FakePlayer.h"

#include "Platform/MainQueue.h"
#include "Platform/Media/SerialQueue.h"

#include <cmath>
#include <limits>

namespace zn {

FakePlayer::FakePlayer(PlayerItemPtr item)
{
    adopt(item);
    m_item = std::move(item);
}

FakePlayer::~FakePlayer()
{
    *m_alive = false;
    // The handler captures this and the item is shared, so an item outliving the player would
    // otherwise call into a destroyed object.
    if (m_item)
        m_item->setStatusHandler(nullptr);
}

void FakePlayer::adopt(const PlayerItemPtr& item)
{
    if (item)
        item->setStatusHandler([this] { announceCurrentItemStatus(); });
}

void FakePlayer::replaceCurrentItem(PlayerItemPtr item)
{
    // The same item again, or null over null, keeps its handler and is neither counted nor
    // announced.
    if (item == m_item)
        return;
    if (m_item)
        m_item->setStatusHandler(nullptr);
    adopt(item);
    m_item = std::move(item);
    ++m_replacements;
    announceCurrentItemStatus();
}

double FakePlayer::currentTime() const
{
    if (!m_item || m_item->status() != PlayerItemStatus::ReadyToPlay)
        return std::numeric_limits<double>::quiet_NaN();
    return m_item->currentTime();
}

void FakePlayer::setRate(float rate)
{
    m_rate = rate;
}

void FakePlayer::setTime(double seconds)
{
    if (m_item)
        m_item->setCurrentTime(seconds);
}

void FakePlayer::advance(double seconds)
{
    // An unknown time cannot be advanced, so no boundary fires.
    if (!m_item || std::isnan(m_item->currentTime()))
        return;
    const double from = m_item->currentTime();
    const double to = from + seconds * m_rate;
    m_item->setCurrentTime(to);
    for (const auto& [token, boundary] : m_boundaries) {
        for (const MediaTime& time : boundary.times) {
            const double t = time.seconds();
            // The start is excluded and the end included: from 1.0, advancing 0.5 s at rate 2
            // reaches 2.0, so a boundary at 2.0 fires now and is not repeated by the next advance.
            if (t > from && t <= to) {
                if (boundary.queue)
                    boundary.queue->post(boundary.fn);
                // One call per observer and advance, however many of its times were crossed.
                break;
            }
        }
    }
}

void FakePlayer::seekToTime(MediaTime time, MediaTime before, MediaTime after, Completion completion)
{
    Seek seek{time, before, after, m_item};
    m_seeks.push_back(seek);
    if (m_holdSeeks) {
        m_heldSeeks.emplace_back(seek, std::move(completion));
        return;
    }
    mainQueue().post([this, alive = m_alive, seek, completion = std::move(completion)] {
        if (*alive)
            finishSeek(seek, completion, true);
    });
}

void FakePlayer::completeSeeks(bool finished)
{
    // Taken out first, so that a completion that seeks again adds to a fresh list, not the one
    // being walked.
    auto held = std::move(m_heldSeeks);
    m_heldSeeks.clear();
    for (const auto& [seek, completion] : held)
        finishSeek(seek, completion, finished);
}

void FakePlayer::finishSeek(const Seek& seek, const Completion& completion, bool finished)
{
    // The item was stored with the request, so a seek finishing after a replacement moves the old
    // item, not the new one.
    if (finished && seek.item)
        seek.item->setCurrentTime(seek.time.seconds());
    if (completion)
        completion(finished);
}

PlayerObserverToken FakePlayer::addBoundaryTimeObserver(std::vector<MediaTime> times, SerialQueue* queue,
                                                        std::function<void()> fn)
{
    const PlayerObserverToken token = m_nextToken++;
    m_boundaries[token] = {std::move(times), queue, std::move(fn)};
    return token;
}

void FakePlayer::removeTimeObserver(PlayerObserverToken token)
{
    m_boundaries.erase(token);
}

void FakePlayer::prerollAtRate(float, Completion completion)
{
    ++m_prerolls;
    // The outcome is fixed when the preroll is requested; a later setPrerollSucceeds() affects
    // only later prerolls.
    mainQueue().post([alive = m_alive, ok = m_prerollSucceeds, completion = std::move(completion)] {
        if (*alive && completion)
            completion(ok);
    });
}

void FakePlayer::setRateAtHostTime(float rate, MediaTime time, std::int64_t hostTimeNanoseconds)
{
    m_hostStarts.push_back({rate, time, hostTimeNanoseconds});
    m_rate = rate;
    setTime(time.seconds());
}

} // namespace zn
