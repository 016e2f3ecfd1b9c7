/*
 * Replaces real timers in tone tests, so that time passes just when a test says so. Each timer is
 * an entry shared by the source's list and the handle given to the caller. The handle's destructor
 * marks the entry dead, and advance() then skips it and later erases it. A caller must therefore
 * keep the handle for as long as the timer should run.
 */
#pragma once

#include "Common/Tone/ToneTimers.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace zn::test {

// A clock moved by hand: advance() fires every due timer in time order (creation order on
// ties), including timers that callbacks add or cancel on the way.
class ManualToneTimers final : public ToneTimerSource {
public:
    std::unique_ptr<ToneTimer> repeating(double interval, std::function<void()> tick) override
    {
        return add(interval, true, std::move(tick));
    }
    std::unique_ptr<ToneTimer> singleShot(double delay, std::function<void()> fire) override
    {
        return add(delay, false, std::move(fire));
    }

    void advance(double seconds)
    {
        const double end = m_now + seconds;
        const double target = end + 1e-9; // sums of intervals land a hair off
        for (;;) {
            std::shared_ptr<Entry> next;
            for (const auto& e : m_entries)
                if (e->alive && e->due <= target && (!next || e->due < next->due))
                    next = e;
            if (!next)
                break;
            // The clock stands at the due time during the callback, so a timer added there counts
            // from that moment: one of 0.2 s added at 0.2 is due at 0.4 and still fires within an
            // advance(0.4).
            m_now = std::max(m_now, next->due);
            if (!next->repeat)
                next->alive = false;
            ++m_fired;
            const std::function<void()> fn = next->fn; // the callback may drop its own timer
            fn();
            // Counting from the old due time keeps the ticks evenly spaced. The interval must be
            // above zero, or the entry stays due and the loop runs on until the timer is dropped.
            if (next->repeat && next->alive)
                next->due += next->interval;
            std::erase_if(m_entries, [](const auto& e) { return !e->alive; });
        }
        m_now = std::max(m_now, end);
    }

    double now() const { return m_now; }
    int pending() const
    {
        // Dropped timers can stay listed until a later callback has run, so the living ones are
        // counted instead of taking the list's size.
        return static_cast<int>(
            std::count_if(m_entries.begin(), m_entries.end(), [](const auto& e) { return e->alive; }));
    }
    int fired() const { return m_fired; }

private:
    struct Entry {
        double due = 0.0;
        double interval = 0.0;
        bool repeat = false;
        std::function<void()> fn;
        bool alive = true;
    };
    class Handle final : public ToneTimer {
    public:
        explicit Handle(std::shared_ptr<Entry> entry) : m_entry(std::move(entry)) { }
        ~Handle() override { m_entry->alive = false; }

    private:
        std::shared_ptr<Entry> m_entry;
    };

    std::unique_ptr<ToneTimer> add(double seconds, bool repeat, std::function<void()> fn)
    {
        auto entry = std::make_shared<Entry>();
        entry->due = m_now + seconds;
        entry->interval = seconds;
        entry->repeat = repeat;
        entry->fn = std::move(fn);
        m_entries.push_back(entry);
        return std::make_unique<Handle>(entry);
    }

    std::vector<std::shared_ptr<Entry>> m_entries;
    double m_now = 0.0;
    int m_fired = 0;
};

} // namespace zn::test
