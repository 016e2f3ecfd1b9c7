/*
 * Stands in for the DeckLink library in memory, so that output code can run without hardware. The
 * code under test takes a card from the iterator, asks it for its output, picks a mode, then
 * creates and schedules frames. Nothing is shown by itself: once playback has started,
 * completeFrames takes queued frames in order and calls the completion callback on the card's own
 * thread, where the callback may schedule more. The API owns the cards, and each output owns its
 * modes and frames, so Release frees nothing but the iterators. The fail flags make single calls
 * fail.
 */
#pragma once

// Virtual output cards for the tests: modes, frames, a completion thread of their own, and a
// record of everything scheduled.

#include "Platform/Media/SerialQueue.h"
#include "VideoExport/DeckLink/OTDeckLinkAPI.h"

#include <QSize>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace zn::test {

// A frame of this mode lasts duration / scale seconds: 1000 / 25000 is 40 ms, or 25 frames a
// second.
class FakeMode final : public IDeckLinkDisplayMode {
public:
    FakeMode(QString modeName, DLTime frameDuration, DLTime timeScale, long modeWidth, long modeHeight,
             std::uint32_t modeId)
        : name(std::move(modeName)), duration(frameDuration), scale(timeScale), width(modeWidth), height(modeHeight),
          id(modeId)
    {
    }
    DLResult GetName(QString* out) override
    {
        if (failName)
            return kDLFail;
        *out = name;
        return kDLOk;
    }
    DLResult GetFrameRate(DLTime* d, DLTime* s) override
    {
        *d = duration;
        *s = scale;
        return kDLOk;
    }
    long GetWidth() override { return width; }
    long GetHeight() override { return height; }
    std::uint32_t GetDisplayMode() override { return id; }
    void Release() override { }

    QString name;
    DLTime duration, scale;
    long width, height;
    std::uint32_t id;
    bool failName = false;
};

// Release only marks the frame. The memory stays with the output, so a use after release is
// counted for the test to check instead of touching freed memory.
class FakeFrame final : public IDeckLinkMutableVideoFrame {
public:
    // The 0x55 fill tells a frame nobody has written to from a black one. The cast to size_t comes
    // first so that the product is not computed in int.
    FakeFrame(int width, int height, std::uint32_t frameFlags)
        : size(width, height), flags(frameFlags), bytes(size_t(width) * height * 4, 0x55)
    {
    }
    DLResult GetBytes(void** out) override
    {
        if (released)
            ++usedAfterRelease;
        *out = bytes.data();
        return kDLOk;
    }
    void Release() override { released = true; }

    QSize size;
    std::uint32_t flags;
    std::vector<uchar> bytes;
    std::atomic_bool released{false};
    std::atomic_int usedAfterRelease{0};
};

// A record of one scheduling call. The pixel is copied at that moment because the frame's buffer
// can be drawn into again later.
struct ScheduledFrame {
    DLTime displayTime, duration, timeScale;
    uchar firstPixel[4];
};

class FakeModeIterator final : public IDeckLinkDisplayModeIterator {
public:
    explicit FakeModeIterator(std::vector<FakeMode*> all) : modes(std::move(all)) { }
    DLResult Next(IDeckLinkDisplayMode** mode) override
    {
        if (next >= modes.size())
            return kDLFail;
        *mode = modes[next++];
        return kDLOk;
    }
    // Deletes itself, so it must be created with new and not touched after Release. The modes it
    // lists stay with the output.
    void Release() override { delete this; }
    std::vector<FakeMode*> modes;
    size_t next = 0;
};

// pending holds the frames still to be shown, while schedule keeps every scheduling call for the
// tests. The mutex guards both, along with callback and frames, because the main thread and the
// card's thread use them.
class FakeOutput final : public IDeckLinkOutput {
public:
    DLResult SetScheduledFrameCompletionCallback(IDeckLinkVideoOutputCallback* cb) override
    {
        std::lock_guard lock(mutex);
        callback = cb;
        return kDLOk;
    }
    DLResult GetDisplayModeIterator(IDeckLinkDisplayModeIterator** iterator) override
    {
        std::vector<FakeMode*> list;
        for (auto& m : modes)
            list.push_back(m.get());
        *iterator = new FakeModeIterator(list);
        return kDLOk;
    }
    DLResult EnableVideoOutput(std::uint32_t, std::uint32_t) override
    {
        // Counts attempts, so a call that fails through failEnable is included.
        ++enables;
        return failEnable ? kDLFail : kDLOk;
    }
    DLResult CreateVideoFrame(int w, int h, int rowBytes, std::uint32_t format, std::uint32_t flags,
                              IDeckLinkMutableVideoFrame** frame) override
    {
        // Accepts tightly packed BGRA rows only: a frame 64 pixels wide needs rowBytes of 256.
        if (rowBytes != w * 4 || format != kDLPixelFormat8BitBGRA)
            return kDLFail;
        std::lock_guard lock(mutex);
        // The vector holds pointers, so the address given out stays valid when more frames are
        // added.
        frames.push_back(std::make_unique<FakeFrame>(w, h, flags));
        *frame = frames.back().get();
        return kDLOk;
    }
    DLResult ScheduleVideoFrame(IDeckLinkMutableVideoFrame* frame, DLTime display, DLTime duration,
                                DLTime scale) override
    {
        auto* fake = static_cast<FakeFrame*>(frame);
        std::lock_guard lock(mutex);
        // A released frame is counted but still queued, so the test can go on and check the
        // counter at the end.
        if (fake->released)
            ++scheduledAfterRelease;
        ScheduledFrame entry{display, duration, scale, {}};
        std::copy_n(fake->bytes.data(), 4, entry.firstPixel);
        schedule.push_back(entry);
        pending.push_back(fake);
        return kDLOk;
    }
    DLResult StartScheduledPlayback(DLTime, DLTime, double) override
    {
        // running stays false after a failed start, so completeOne shows nothing.
        if (failStart)
            return kDLFail;
        running = true;
        return kDLOk;
    }
    DLResult IsScheduledPlaybackRunning(bool* out) override
    {
        *out = running;
        return kDLOk;
    }
    DLResult StopScheduledPlayback(DLTime, DLTime*, DLTime) override
    {
        // Frames still waiting are dropped without a completion callback, but schedule keeps their
        // entries. A callback already under way is not waited for.
        std::lock_guard lock(mutex);
        running = false;
        pending.clear();
        return kDLOk;
    }
    DLResult DisableVideoOutput() override { return kDLOk; }
    void Release() override { }

    // The card shows n queued frames, one after the other, on its own thread.
    void completeFrames(int n)
    {
        // Each frame is a task of its own, and drain() then waits for them, so the callbacks'
        // effects are visible when this returns.
        for (int i = 0; i < n; ++i)
            thread.post([this] { completeOne(); });
        thread.drain();
    }
    void completeOne()
    {
        FakeFrame* frame = nullptr;
        IDeckLinkVideoOutputCallback* cb = nullptr;
        {
            std::lock_guard lock(mutex);
            // With playback stopped or nothing queued, the call does nothing and completions does
            // not rise, so asking for more frames than are pending is harmless.
            if (!running || pending.empty())
                return;
            frame = pending.front();
            pending.pop_front();
            cb = callback;
        }
        ++completions;
        // Called after the lock is released: the callback may schedule the next frame, and
        // ScheduleVideoFrame takes the same non-recursive mutex, which would deadlock here.
        if (cb)
            cb->ScheduledFrameCompleted(frame, 0);
    }
    std::vector<ScheduledFrame> scheduled()
    {
        // Returns a copy, so the caller can walk it while the card's thread goes on scheduling.
        std::lock_guard lock(mutex);
        return schedule;
    }

    std::vector<std::unique_ptr<FakeMode>> modes;
    std::mutex mutex;
    IDeckLinkVideoOutputCallback* callback = nullptr;
    std::vector<std::unique_ptr<FakeFrame>> frames;
    std::vector<ScheduledFrame> schedule;
    std::deque<FakeFrame*> pending;
    std::atomic_bool running{false};
    std::atomic_int enables{0};
    std::atomic_int completions{0};
    std::atomic_int scheduledAfterRelease{0};
    bool failEnable = false;
    bool failStart = false;
    // Declared last and so destroyed first, before the mutex and the queues that its tasks use.
    SerialQueue thread{QStringLiteral("fake card completion")};
};

class FakeCard final : public IDeckLink {
public:
    FakeCard(QString displayName, QString modelName) : name(std::move(displayName)), model(std::move(modelName)) { }
    DLResult GetDisplayName(QString* out) override
    {
        if (failDisplayName)
            return kDLFail;
        *out = name;
        return kDLOk;
    }
    DLResult GetModelName(QString* out) override
    {
        if (failModelName)
            return kDLFail;
        *out = model;
        return kDLOk;
    }
    DLResult QueryOutputInterface(IDeckLinkOutput** out) override
    {
        if (failQuery)
            return kDLFail;
        *out = &output;
        return kDLOk;
    }
    void AddRef() override { }
    void Release() override { }
    FakeMode& addMode(QString modeName, DLTime duration, DLTime scale, long width, long height)
    {
        // Ids count from 1 in the order of adding: the size is read before the new mode goes in,
        // so the first mode gets 1 and the second 2.
        output.modes.push_back(std::make_unique<FakeMode>(std::move(modeName), duration, scale, width, height,
                                                          std::uint32_t(output.modes.size() + 1)));
        return *output.modes.back();
    }

    QString name, model;
    FakeOutput output;
    bool failDisplayName = false, failModelName = false, failQuery = false;
    // Read when an iterator is created; a change does not affect iterators already handed out.
    bool plugged = true;
};

class FakeIterator final : public IDeckLinkIterator {
public:
    explicit FakeIterator(std::vector<FakeCard*> all) : cards(std::move(all)) { }
    DLResult Next(IDeckLink** device) override
    {
        if (next >= cards.size())
            return kDLFail;
        *device = cards[next++];
        return kDLOk;
    }
    void Release() override { delete this; }
    std::vector<FakeCard*> cards;
    size_t next = 0;
};

class FakeDiscovery final : public IDeckLinkDiscovery {
public:
    DLResult InstallDeviceNotifications(IDeckLinkDeviceNotificationCallback* cb) override
    {
        // The callback is just remembered. A test can read it to see whether notifications are
        // installed, or call it to announce a card.
        callback = cb;
        return kDLOk;
    }
    DLResult UninstallDeviceNotifications() override
    {
        callback = nullptr;
        return kDLOk;
    }
    void Release() override { }
    IDeckLinkDeviceNotificationCallback* callback = nullptr;
};

// The library with the given cards plugged in.
class FakeDeckLinkAPI final : public DeckLinkAPI {
public:
    IDeckLinkIterator* CreateDeckLinkIteratorInstance() override
    {
        // A null iterator, like the null discovery below, plays a machine without the library.
        if (!installed)
            return nullptr;
        std::vector<FakeCard*> list;
        for (auto& card : cards)
            if (card->plugged)
                list.push_back(card.get());
        return new FakeIterator(list);
    }
    IDeckLinkDiscovery* CreateDeckLinkDiscoveryInstance() override { return installed ? &discovery : nullptr; }
    bool IsDeckLinkAPIPresent() override { return installed; }

    FakeCard& addCard(QString name, QString model = QStringLiteral("Fake 4K"))
    {
        // Held by pointer because a card contains a mutex and cannot be moved; the returned
        // reference also survives later additions.
        cards.push_back(std::make_unique<FakeCard>(std::move(name), std::move(model)));
        return *cards.back();
    }

    bool installed = true;
    std::vector<std::unique_ptr<FakeCard>> cards;
    FakeDiscovery discovery;
};

} // namespace zn::test
