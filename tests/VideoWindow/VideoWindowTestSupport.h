/*
 * Fakes for the player, camera and outputs of a video window, steered through public fields that a
 * test may change between calls. FakeOutputs makes FakeOutput objects that write into its journal,
 * so calls to a window and to a device end up in one ordered list. Closing a fake output also
 * posts the close notification, as its owner may learn of a close in that way alone.
 */
#pragma once

// A movie that shows its frame number, a camera that may or may not be there, and the
// OpenGL and external outputs of later work as recording fakes.

#include "OverlayTestSupport.h"
#include "VideoWindow/ZNVideoOutput.h"
#include "VideoWindow/ZNVideoWindow.h"

#include <QPainter>

namespace zn::test {

class FakePlayer final : public ZNVideoFrameSource {
public:
    explicit FakePlayer(QSize frameSize = {1920, 1080}, bool hasVideo = true) : size(frameSize), video(hasVideo) { }
    bool hasVideoTrack() const override { return video; }
    // Without video the size is the invalid QSize(), whatever the size field holds.
    QSize naturalSize() const override { return video ? size : QSize(); }
    QImage frameForNow() override
    {
        if (!video || !decoded)
            return {};
        // Each side is capped on its own: 1920 × 1080 gives 640 × 360, 320 × 160 stays as it is,
        // and 720 × 300 gives 640 × 300, which has another ratio than naturalSize().
        QImage image(size.boundedTo(QSize(640, 360)), QImage::Format_RGB32);
        image.fill(QColor(30, 90, 160));
        QPainter p(&image);
        p.setPen(Qt::white);
        p.drawText(image.rect(), Qt::AlignCenter, QString::number(frame));
        return image;
    }
    QSize size;
    bool video = true;
    bool decoded = true; // false: its frame is not there yet
    int frame = 0;
};

// using_ and camera are separate, so a test can choose the live feed while no camera is there.
class FakeCameraFeed final : public ZNLiveFeed {
public:
    bool isUsingLiveFeed() const override { return using_; }
    bool hasVideoInput() const override { return camera; }
    QImage previewFrame() override { return QImage(320, 240, QImage::Format_RGB32); }
    QSize liveFeedVideoSize() const override { return {1280, 720}; }
    void reloadDevices() override { ++reloads; }
    bool using_ = false;
    bool camera = false;
    int reloads = 0;
};

// An output of methods 1 or 2 that records what reaches it.
class FakeOutput final : public ZNVideoOutput {
public:
    explicit FakeOutput(bool isWindowed, QStringList& journal, QString name)
        : windowed(isWindowed), m_journal(journal), m_name(std::move(name))
    {
    }
    // The destructor logs too, so the journal shows when the owner lets go of the output.
    ~FakeOutput() override { log(QStringLiteral("destroyed")); }
    void openVideoWindow() override
    {
        visible = true;
        log(QStringLiteral("open"));
    }
    bool videoWindowVisible() const override { return visible; }
    QSize videoSize() const override { return {1280, 720}; }
    bool play() override { return log(QStringLiteral("play")); }
    bool render() override { return log(QStringLiteral("render")); }
    bool triggerMIDIStreamerAtTime(double) override { return log(QStringLiteral("midi")); }
    bool setSyncTimingData(const QVariantMap&) override { return log(QStringLiteral("timing")); }
    bool configForReopenWindow() override { return log(QStringLiteral("reopen")); }
    bool isWindowController() const override { return windowed; }
    void closeWindow() override
    {
        // Cleared before the post, so an observer that asks during the notification finds the
        // window closed.
        visible = false;
        log(QStringLiteral("close"));
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNVideoWindowDidCloseNotification),
                                                 static_cast<const ZNVideoOutput*>(this));
    }
    bool windowed;
    bool visible = false;

private:
    // Returns true so that the bool overrides can record the call and report success in one
    // expression.
    bool log(const QString& call)
    {
        m_journal << m_name + QLatin1Char(' ') + call;
        return true;
    }
    // Belongs to the FakeOutputs that made this output, which must live longer because the
    // destructor still writes here.
    QStringList& m_journal;
    QString m_name;
};

class FakeOutputs final : public ZNVideoOutputProvider {
public:
    std::unique_ptr<ZNVideoOutput> makeOpenGLWindow(ZNVideoWindowManager&) override
    {
        journal << QStringLiteral("gl made");
        auto out = std::make_unique<FakeOutput>(true, journal, QStringLiteral("gl"));
        // Ownership goes to the caller; gl is a plain pointer, valid only while the caller keeps
        // the output.
        gl = out.get();
        return out;
    }
    std::unique_ptr<ZNVideoOutput> startExternalOutput(ZNVideoWindowManager&) override
    {
        // A missing device gives null, with no journal entry and feeding unchanged.
        if (!deviceAttached)
            return nullptr;
        journal << QStringLiteral("device started");
        feeding = true;
        return std::make_unique<FakeOutput>(false, journal, QStringLiteral("device"));
    }
    void stopFeedToDeviceIfRequired() override
    {
        // Logged only if a feed was running, so a repeated stop leaves no second entry.
        if (feeding)
            journal << QStringLiteral("device stopped");
        feeding = false;
    }
    bool isCurrentDeviceUsing() const override { return feeding; }
    bool validateSelectedDevice() override { return deviceAttached; }

    QStringList journal;
    FakeOutput* gl = nullptr;
    bool deviceAttached = true;
    bool feeding = false;
};

} // namespace zn::test
