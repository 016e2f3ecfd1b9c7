#pragma once

#include <QString>

#include <cstdint>

namespace zn {

// The output-card library's call table, as this program uses it: each call answers a result
// code (0 success). Objects are the library's; Release hands one back.
using DLResult = int;
inline constexpr DLResult kDLOk = 0;
inline constexpr DLResult kDLFail = -1;
using DLTime = std::int64_t;
inline constexpr std::uint32_t kDLPixelFormat8BitBGRA = 0x42475241; // 'BGRA'
inline constexpr std::uint32_t kDLFrameFlagDefault = 0;
inline constexpr std::uint32_t kDLFrameFlagFlipVertical = 1;

class IDeckLinkDisplayMode {
public:
    virtual DLResult GetName(QString* name) = 0;
    virtual DLResult GetFrameRate(DLTime* frameDuration, DLTime* timeScale) = 0;
    virtual long GetWidth() = 0;
    virtual long GetHeight() = 0;
    virtual std::uint32_t GetDisplayMode() = 0;
    virtual void Release() = 0;

protected:
    virtual ~IDeckLinkDisplayMode() = default;
};

class IDeckLinkDisplayModeIterator {
public:
    virtual DLResult Next(IDeckLinkDisplayMode** mode) = 0;
    virtual void Release() = 0;

protected:
    virtual ~IDeckLinkDisplayModeIterator() = default;
};

class IDeckLinkMutableVideoFrame {
public:
    virtual DLResult GetBytes(void** buffer) = 0;
    virtual void Release() = 0;

protected:
    virtual ~IDeckLinkMutableVideoFrame() = default;
};

class IDeckLinkVideoOutputCallback {
public:
    virtual ~IDeckLinkVideoOutputCallback() = default;
    virtual DLResult ScheduledFrameCompleted(IDeckLinkMutableVideoFrame* completedFrame, int result) = 0;
    virtual DLResult ScheduledPlaybackHasStopped() = 0;
};

class IDeckLinkOutput {
public:
    virtual DLResult SetScheduledFrameCompletionCallback(IDeckLinkVideoOutputCallback* callback) = 0;
    virtual DLResult GetDisplayModeIterator(IDeckLinkDisplayModeIterator** iterator) = 0;
    virtual DLResult EnableVideoOutput(std::uint32_t displayMode, std::uint32_t flags) = 0;
    virtual DLResult CreateVideoFrame(int width, int height, int rowBytes, std::uint32_t pixelFormat,
                                      std::uint32_t flags, IDeckLinkMutableVideoFrame** frame) = 0;
    virtual DLResult ScheduleVideoFrame(IDeckLinkMutableVideoFrame* frame, DLTime displayTime, DLTime duration,
                                        DLTime timeScale) = 0;
    virtual DLResult StartScheduledPlayback(DLTime start, DLTime timeScale, double speed) = 0;
    virtual DLResult IsScheduledPlaybackRunning(bool* running) = 0;
    virtual DLResult StopScheduledPlayback(DLTime stopTime, DLTime* actualStopTime, DLTime timeScale) = 0;
    virtual DLResult DisableVideoOutput() = 0;
    virtual void Release() = 0;

protected:
    virtual ~IDeckLinkOutput() = default;
};

class IDeckLink {
public:
    virtual DLResult GetDisplayName(QString* name) = 0;
    virtual DLResult GetModelName(QString* name) = 0;
    // QueryInterface with IID_IDeckLinkOutput.
    virtual DLResult QueryOutputInterface(IDeckLinkOutput** output) = 0;
    virtual void AddRef() = 0;
    virtual void Release() = 0;

protected:
    virtual ~IDeckLink() = default;
};

class IDeckLinkIterator {
public:
    virtual DLResult Next(IDeckLink** device) = 0;
    virtual void Release() = 0;

protected:
    virtual ~IDeckLinkIterator() = default;
};

class IDeckLinkDeviceNotificationCallback {
public:
    virtual ~IDeckLinkDeviceNotificationCallback() = default;
    virtual DLResult DeckLinkDeviceArrived(IDeckLink* device) = 0;
    virtual DLResult DeckLinkDeviceRemoved(IDeckLink* device) = 0;
};

class IDeckLinkDiscovery {
public:
    virtual DLResult InstallDeviceNotifications(IDeckLinkDeviceNotificationCallback* callback) = 0;
    virtual DLResult UninstallDeviceNotifications() = 0;
    virtual void Release() = 0;

protected:
    virtual ~IDeckLinkDiscovery() = default;
};

// The library's factories. The installed library is looked for once per process; without it
// (and, in this build, with it: its headers are not ours to use) there is no iterator and no
// discovery, so every output path acts as if no card were connected.
class DeckLinkAPI {
public:
    virtual ~DeckLinkAPI() = default;
    virtual IDeckLinkIterator* CreateDeckLinkIteratorInstance() = 0;
    virtual IDeckLinkDiscovery* CreateDeckLinkDiscoveryInstance() = 0;
    virtual bool IsDeckLinkAPIPresent() = 0;

    // The process's table; tests put a fake in place (null puts the library's back).
    static DeckLinkAPI& shared();
    static void setShared(DeckLinkAPI* api);
};

} // namespace zn
