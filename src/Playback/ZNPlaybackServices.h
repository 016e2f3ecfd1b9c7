#pragma once

// What the transport uses of its neighbours. Each is a class whose operations do nothing (or
// answer "none"), so that a document whose neighbour has not come up plays all the same; the
// neighbour derives from it and overrides what it provides.

#include <QPointF>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace zn {

class Player;
class ZNFilmedLine;
class ZNScriptNode;
class ZNSpokenLine;
class ZNTimeCodeOption;
class ZNWaveFormData;

// The document's video window manager.
class ZNVideoWindowManaging {
public:
    virtual ~ZNVideoWindowManaging() = default;
    // 0 layers, 1 OpenGL window, 2 offscreen OpenGL to an external device.
    virtual int drawingMethod() const { return 0; }
    virtual void setPlayer(Player*) { }
    virtual void setStartTimeOffset(double) { }
    virtual void seekToTime(double) { }
    virtual void selectFilmLines(const std::vector<ZNFilmedLine*>&) { }
    virtual void play() { }
    virtual void pause() { }
    virtual void draw() { }
    virtual void configureOverlayControllerObserver() { }
    virtual void removeOverlayControllerObserver() { }
    virtual void removePlayerObserver() { }
    // Compared with a seek's sender.
    virtual const void* overlayController() const { return nullptr; }
    // The current video window controller: whether there is one, whether it is a window with a
    // sheet attached; configForReopenWindow reconnects it to the player.
    virtual bool hasCurrentVideoWindowController() const { return false; }
    virtual bool currentVideoWindowIsWindowController() const { return false; }
    virtual bool currentVideoWindowHasAttachedSheet() const { return false; }
    virtual QWidget* currentVideoWindow() const { return nullptr; }
    virtual void configForReopenWindow() { }
    virtual void loadVideoWindowIfRequired() { }
    // The count-in of the cues, its beeps, whether or not the picture is shown.
    virtual void loadCountdownIfRequired() { }
    virtual void unloadVideoWindowIfShould() { }
    virtual void showVideoWindow() { }
    virtual void toggleVideoWindow() { }
    virtual void forceToReloadVideoWindow() { }
    virtual bool isVideoWindowVisible() const { return false; }
    virtual void toggleVideoWindowResizing(bool) { }
    virtual void setOverlayDisplayHidden(bool) { }
    virtual bool overlayDisplayHidden() const { return false; }
    virtual void showRecordingIndicator(bool) { }
    virtual void hideRecordingIndicator() { }
    virtual void resetAllMIDITriggeredStreamers() { }
    virtual void handleMIDIStreamerTriggerWithTargetTime(double) { }
    virtual void showVideoLoadingIndicator() { }
    virtual void hideVideoLoadingIndicator() { }
    virtual void showVideoOutputConfigurationSheetOn(QWidget*) { }
    virtual void close() { }
};

// The document's timeline editor and its main timeline view.
class ZNTimelineEditing {
public:
    virtual ~ZNTimelineEditing() = default;
    virtual void setEndMargin(double) { }
    virtual void reloadTimelines() { }
    virtual void forceReloadTimelines() { }
    virtual void setBeforePlaybackTime(double) { }
    virtual double mainTimelineCurrentTime() const { return 0.0; }
    virtual void setCurrentTime(double) { }
    virtual void setCurrentPlaySessionPlayheadPosition() { }
    virtual void setPlaying(bool) { }
    virtual bool isSelecting() const { return false; }
    virtual void moveCurrentTimeTo(double, bool /*autoScroll*/) { }
    virtual void displayMarkers() { }
    virtual void syncHighPerformancePlaybackUI(bool) { }
    virtual ZNWaveFormData* inUseWaveFormData() const { return nullptr; }
    virtual int numberOfTracks() const { return 0; }
    virtual double trackEndTimeAtIndex(int) const { return 0.0; }
    virtual double oneSecondInPoints() const { return 0.0; }
    virtual void setOneSecondInPoints(float) { }
    virtual std::optional<QPointF> visibleContentOrigin() const { return std::nullopt; }
    virtual void close() { }
};

// The document's script edit controller.
class ZNScriptSelection {
public:
    virtual ~ZNScriptSelection() = default;
    struct Selection {
        double start = 0.0;
        ZNScriptNode* first = nullptr;
        ZNScriptNode* last = nullptr;
    };
    virtual Selection selectedScriptNodeStartTime() const { return {}; }
    virtual std::vector<ZNFilmedLine*> currentlySelectedFilmedLines() const { return {}; }
};

// The link to an external host application (MIDI or ReWire) and its MIDI connector.
class ZNTransportHostLink {
public:
    virtual ~ZNTransportHostLink() = default;
    virtual bool shouldSendMessageToExternalApplication() const { return false; }
    virtual bool shouldStartWithSync() const { return false; }
    virtual void setShouldStartWithSync(bool) { }
    virtual double startTimeForSync() const { return 0.0; }
    virtual bool isUsingMIDI() const { return false; }
    virtual bool isUsingReWire() const { return false; }
    virtual std::int64_t hostTimeWhenSyncInfoArrived() const { return 0; } // HostClock ns
    // The synchronised start is the application's own (a take's), not a host's: one whose host time
    // is too near for the film's output by the time the film can start begins a moment later,
    // whole, rather than cut to keep a host's schedule.
    virtual bool syncStartIsOwn() const { return false; }
    virtual bool stopInvokedByZarnel() const { return false; }
    virtual void setStopInvokedByZarnel(bool) { }
    virtual void setCurrentProjectStartOffsetTime(double) { }
    virtual void sendPlayMessage() { }
    virtual void sendContinueMessage() { }
    virtual void sendStopMessage() { }
    virtual void sendDidPlayResponse() { }
    virtual void sendDidPauseResponse() { }
    // The MIDI connector waits for a complete quarter-frame timecode before a host start.
    virtual bool shouldWaitQuarterFrameCompleteAndPlay() const { return false; }
};

// The live camera and microphone that replace the project's own video and audio.
class ZNLiveFeedInputs {
public:
    virtual ~ZNLiveFeedInputs() = default;
    virtual bool hasVideoInput() const { return false; }
    virtual bool hasAudioInput() const { return false; }
    virtual void turnOnAudio() { }
    virtual void turnOffAudio() { }
};

// What the transport needs of its document and project.
class ZNTransportDocument {
public:
    virtual ~ZNTransportDocument() = default;
    virtual const void* notificationSender() const = 0;
    virtual bool hasProject() const = 0;
    virtual double masterStartOffsetTime() const = 0;
    virtual double projectStart() const = 0;
    virtual double projectEnd() const = 0;
    virtual std::shared_ptr<ZNTimeCodeOption> timeCodeOption() const = 0;
    // The project's object id as a URI, as timecode-option notifications name it.
    virtual QString projectURI() const = 0;
    virtual int timelineHeadFollowMode() const = 0;
    virtual bool isUsingLiveFeed() const = 0;
    virtual bool usingRemoteMediaFile() const = 0;
    virtual bool localRecordingMode() const = 0;
    virtual bool isHighPerformanceModeEnabled() const = 0;
    virtual bool isLoopingEnabled() const = 0;
    virtual bool shouldHandleMIDICommand() const = 0;
    virtual void setCanSaveSnapshot(bool can) = 0;
    virtual void setCanSyncNow(bool can) = 0;
    // The order of the in-use media's waveform for the current default language.
    virtual std::optional<double> currentWaveformOrder() const = 0;
    virtual void showAlertMessage(const QString& title, const QString& message) = 0;
    virtual bool isBrowsingVersions() const { return false; }
    virtual QWidget* sheetWindow() const { return nullptr; }
    // The project's stored timeline state.
    virtual void storeTimelineState(double headPosition, double scale, QPointF offset) = 0;
    virtual std::optional<double> storedTimelineScale() const = 0;
};

} // namespace zn
