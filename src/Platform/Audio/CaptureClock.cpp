#include "Platform/Audio/CaptureClock.h"

#include <algorithm>

namespace zn {

namespace {

constexpr std::int64_t kSecondNs = 1'000'000'000;
// Takes within about 4 s of a capture's start were found 25 to 56 ms off the later ones.
constexpr std::int64_t kSettlesAfterSeconds = 5;
// The arrivals of the first half second find the start; later ones correct it.
constexpr std::int64_t kFindsTheStartInFramesPerSecond = 2; // rate / this
// How far the start moves at each block: later by up to 0.5 ms for each second of sound since the
// block before (a sample clock is within 100 ppm of the host's; a machine starved for seconds
// moves it no further), earlier by up to a quarter of it (an arrival earlier than the start allows
// proves it wrong, but the block must not be told before the one it follows).
constexpr std::int64_t kLaterDivisor = 2000;
constexpr std::int64_t kEarlierDivisor = 4;
// Every arrival of this long telling a start later by this much: frames were lost, not delayed (a
// capture starved under load can arrive over half a second late for seconds on end).
constexpr std::int64_t kWindowNs = 5'000'000'000;
constexpr std::int64_t kLostFramesNs = 50'000'000;

} // namespace

CaptureClock::CaptureClock(int sampleRate) : m_rate(std::max(1, sampleRate))
{
}

CaptureClock::Stamp CaptureClock::stamp(std::int64_t arrival, std::int64_t frames)
{
    const std::int64_t told = arrival - (m_nextFrame + frames) * kSecondNs / m_rate;
    const std::int64_t least = leastStartTold(arrival, told);
    if (m_nextFrame == 0) {
        m_start = told;
    } else if (m_nextFrame < m_rate / kFindsTheStartInFramesPerSecond) {
        m_start = std::min(m_start, told);
    } else {
        const std::int64_t since = m_previousFrames * kSecondNs / m_rate;
        if (told < m_start)
            m_start = std::max(told, m_start - since / kEarlierDivisor);
        else if (least > m_start + kLostFramesNs) {
            m_start = least;
            ++m_lossesFound;
        } else if (least > m_start)
            m_start = std::min(least, m_start + since / kLaterDivisor);
    }
    Stamp stamp;
    stamp.hostTime = m_start + m_nextFrame * kSecondNs / m_rate;
    stamp.settled = m_nextFrame + frames >= kSettlesAfterSeconds * m_rate;
    m_nextFrame += frames;
    m_previousFrames = frames;
    return stamp;
}

std::int64_t CaptureClock::leastStartTold(std::int64_t arrival, std::int64_t told)
{
    while (!m_window.empty() && m_window.back().start >= told)
        m_window.pop_back();
    m_window.push_back({arrival, told});
    while (arrival - m_window.front().at > kWindowNs)
        m_window.pop_front();
    return m_window.front().start;
}

} // namespace zn
