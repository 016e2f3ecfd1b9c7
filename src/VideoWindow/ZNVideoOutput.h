#pragma once

#include <QImage>
#include <QSize>
#include <QStringList>
#include <QVariantMap>

#include <memory>

class QWidget;

namespace zn {

class UserDefaults;
class ZNVideoFrameSource;
class ZNVideoWindowManager;

// What stands for the picture in a drawing method: the Core Animation window, the OpenGL window
// or the external output. Optional operations answer false when the output does not have them.
class ZNVideoOutput {
public:
    virtual ~ZNVideoOutput() = default;
    virtual void openVideoWindow() = 0;
    virtual bool videoWindowVisible() const = 0;
    virtual QSize videoSize() const = 0;

    virtual bool play() { return false; }
    virtual bool pause() { return false; }
    virtual bool configForReopenWindow() { return false; }
    virtual bool prepareAfterOpenWindow() { return false; }
    virtual bool triggerMIDIStreamerAtTime(double seconds)
    {
        (void)seconds;
        return false;
    }
    virtual bool render() { return false; }
    virtual bool updateForSeek() { return false; }
    virtual bool setSyncTimingData(const QVariantMap& data)
    {
        (void)data;
        return false;
    }
    // Methods 1 and 2: the player whose frames the output's renderer pulls.
    virtual bool setPlayer(ZNVideoFrameSource* player)
    {
        (void)player;
        return false;
    }
    // On-screen windows (methods 0 and 1): the window-controller operations the manager uses.
    virtual bool isWindowController() const { return false; }
    // A window controller's window once loaded, where its sheets go; none otherwise.
    virtual QWidget* loadedWindow() const { return nullptr; }
    virtual void saveWindowFrame() { }
    virtual bool isCurrentlyFullScreenMode() const { return false; }
    virtual void setShouldCloseWindowAfterExitingFullScreenMode(bool close) { (void)close; }
    virtual void closeWindow() { }
    // Methods 1 and 2: release GL resources before the output goes.
    virtual void unloadOpenGLResources() { }
};

// The player as the picture needs it: the frame for "now" and the movie's sizes.
class ZNVideoFrameSource {
public:
    virtual ~ZNVideoFrameSource() = default;
    virtual bool hasVideoTrack() const = 0;
    // The first video track's natural size (empty without one).
    virtual QSize naturalSize() const = 0;
    // The frame to show now; null when there is none yet.
    virtual QImage frameForNow() = 0;
};

// The live camera feed (no camera here; tests use a fake).
class ZNLiveFeed {
public:
    virtual ~ZNLiveFeed() = default;
    virtual bool isUsingLiveFeed() const = 0;
    virtual bool hasVideoInput() const = 0;
    virtual QImage previewFrame() = 0;
    virtual QSize liveFeedVideoSize() const = 0;
    virtual void startPreviewing() { }
    virtual void stopPreviewing() { }
    virtual void reloadDevices() { }
    virtual void reselectDeviceFromPreviousResult() { }
    // The sender of its device-change notifications (none: any sender).
    virtual const void* notificationSender() const { return this; }
    // The view that holds the preview.
    QWidget* currentPreviewLayerHolderView = nullptr;
};

// Device manager of the external outputs (method 2) and the makers of the OpenGL outputs;
// the OpenGL window, the external output and its configuration sheet come with later work.
class ZNVideoOutputProvider {
public:
    virtual ~ZNVideoOutputProvider() = default;
    virtual QStringList videoOutputMethodNames() const { return {QStringLiteral("default")}; }
    // The method stored under `video_output_method` that this build can show (0 otherwise).
    virtual int drawingMethodFromUserDefaults(UserDefaults& defaults) const
    {
        (void)defaults;
        return 0;
    }
    // Method 1: the OpenGL window; null when not built.
    virtual std::unique_ptr<ZNVideoOutput> makeOpenGLWindow(ZNVideoWindowManager& manager)
    {
        (void)manager;
        return nullptr;
    }
    // Method 2: starts the feed to the selected device; null when there is none.
    virtual std::unique_ptr<ZNVideoOutput> startExternalOutput(ZNVideoWindowManager& manager)
    {
        (void)manager;
        return nullptr;
    }
    virtual void stopFeedToDeviceIfRequired() { }
    virtual bool isCurrentDeviceUsing() const { return false; }
    virtual bool validateSelectedDevice() { return false; }
    // Where the device manager tells about device changes (its notifications' sender).
    virtual const void* notificationSender() const { return this; }
};

} // namespace zn
