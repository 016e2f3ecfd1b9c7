#pragma once

#include "MainWindow/ZNMainWindowDocument.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace zn {

class ManagedObject;
class ZNCharacter;
class ZNScene;
class ZNScriptNode;
class ZNSpokenLine;

// What the script edit controller asks of the document's neighbours. Each has a null object
// that answers as if the neighbour were absent, so the controller never checks for one.

// How the transport plays a selection of lines: which lines, where it stops and where the head
// goes afterwards, and the recording flags.
struct ZNOneLinePlayRequest {
    bool oneLinePlayModeOn = false;
    std::vector<ZNSpokenLine*> selectedSpokenLines;
    ZNSpokenLine* selectedLine = nullptr;
    ZNSpokenLine* lastLine = nullptr; // playback stops after it
    bool shouldSeekToStartTimeAfterStop = false;
    double timeAfterStop = 0.0;
    double previewStopTime = 0.0; // where a take's preview ends
    bool localRecordFilePreviewing = false;
    bool recordingSession = false;
    bool recordingDidStart = false;
    // The recorder marks the lines done that its take was written for; the play's end does not.
    bool linesDoneByTake = false;
};

// The document's transport.
class ZNScriptEditTransport : public ZNMainWindowTransport {
public:
    virtual double startTimeOffset() const = 0; // project time at which the media's zero plays
    virtual void playFromTime(double time) = 0;
    virtual void setOneLinePlay(const ZNOneLinePlayRequest& request) = 0;
    virtual void setRecordingStartTime(double time) = 0;
    virtual void showRecordingIndicator(bool show) = 0;
    // How often the film's sound left its play's schedule (see Player::soundBreaks).
    virtual std::uint64_t filmSoundBreaks() const { return 0; }
    // When the film's sound of the project time is heard (HostClock ns); none while it cannot tell.
    virtual std::optional<std::int64_t> soundHostTimeOfTime(double projectTime) const
    {
        (void)projectTime;
        return std::nullopt;
    }
};

// Where a play with pre-roll before a line starts: never before the media's zero, which plays
// at the start time offset (01:00:00:00 for many movies), not at 0.
inline double prerollPlayStart(double lineStart, double preroll, double startTimeOffset)
{
    return std::max(lineStart - preroll, startTimeOffset);
}

// The transport of a document without one: the head stays at 0 and nothing plays.
class ZNNullScriptEditTransport final : public ZNScriptEditTransport {
public:
    bool isPlaying() const override { return false; }
    double currentTime() const override { return 0.0; }
    double nextFrameTime() const override { return 0.0; }
    double prevFrameTime() const override { return 0.0; }
    void seekToTimeInterval(double, const void*) override { }
    void play() override { }
    void stop() override { }
    QString timeCode() const override { return QString(); }
    double startTimeOffset() const override { return 0.0; }
    void playFromTime(double) override { }
    void setOneLinePlay(const ZNOneLinePlayRequest&) override { }
    void setRecordingStartTime(double) override { }
    void showRecordingIndicator(bool) override { }
};

// The link to the host application (MIDI machine control or ReWire).
class ZNScriptEditHostLink {
public:
    virtual ~ZNScriptEditHostLink() = default;
    // Answers whether the locate was sent.
    virtual bool sendSeekMessageToTime(double time, bool withFraction, bool maskingNextSeek) = 0;
    virtual bool isUsingMIDI() const = 0;
    virtual bool isUsingReWire() const = 0;
};

class ZNNullScriptEditHostLink final : public ZNScriptEditHostLink {
public:
    bool sendSeekMessageToTime(double, bool, bool) override { return false; }
    bool isUsingMIDI() const override { return false; }
    bool isUsingReWire() const override { return false; }
};

// The document's timeline editor.
class ZNScriptEditTimeline {
public:
    virtual ~ZNScriptEditTimeline() = default;
    virtual void forceReloadTimelines() = 0;
    virtual void addSceneTimeIndicatorFor(ZNScene* scene) = 0;
    virtual void reloadTimelinesOfSceneIfRequired(ZNScene* scene) = 0;
    virtual bool maskFollowSceneAtCurrentTime() const = 0;
    virtual void setMaskFollowSceneAtCurrentTime(bool mask) = 0;
    virtual void resetSelectedWordTimeIndicator() = 0;
    virtual void removeSelectedWordTimeCodeIndicatorView() = 0;
    virtual void enableAutoScroll() = 0;
    virtual void characterColourDidChange(ZNCharacter* character) = 0;
    virtual void setDisableAutoScrollTemporarilyWhenReloading(bool disable) = 0;
    // The main timeline view's play head and zoom.
    virtual double currentTime() const = 0;
    virtual double oneSecondInPoints() const = 0;
    // The next audio block after a time in the waveform in use: its start and duration.
    virtual bool nextAudioBlockAfter(double time, double* start, double* duration) const = 0;
    // The word chosen in the timeline's context menu as the first of a split's second line.
    static constexpr qint64 kNoWordToSplitFrom = std::numeric_limits<qint64>::max();
    virtual bool canSplitLineFrom() const { return false; }
    virtual ZNSpokenLine* spokenLineToSplit() const { return nullptr; }
    virtual qint64 indexOfWordToSplitLineFrom() const { return kNoWordToSplitFrom; }
};

// No timeline: no reloads, no waveform, the head at 0.
class ZNNullScriptEditTimeline final : public ZNScriptEditTimeline {
public:
    void forceReloadTimelines() override { }
    void addSceneTimeIndicatorFor(ZNScene*) override { }
    void reloadTimelinesOfSceneIfRequired(ZNScene*) override { }
    bool maskFollowSceneAtCurrentTime() const override { return m_mask; }
    void setMaskFollowSceneAtCurrentTime(bool mask) override { m_mask = mask; }
    void resetSelectedWordTimeIndicator() override { }
    void removeSelectedWordTimeCodeIndicatorView() override { }
    void enableAutoScroll() override { }
    void characterColourDidChange(ZNCharacter*) override { }
    void setDisableAutoScrollTemporarilyWhenReloading(bool) override { }
    double currentTime() const override { return 0.0; }
    double oneSecondInPoints() const override { return 0.0; }
    bool nextAudioBlockAfter(double, double*, double*) const override { return false; }

private:
    bool m_mask = false;
};

// The script editor outline.
class ZNScriptEditOutline {
public:
    virtual ~ZNScriptEditOutline() = default;
    virtual void refreshDoneLineVisiblityForAll() = 0;
    virtual void startEditScriptTextFor(ZNScriptNode* node) = 0;
    virtual void scrollToShowItems(const std::vector<ZNScriptNode*>& nodes) = 0;
    virtual void syncHighPerformancePlaybackUI(bool on) = 0;
    // The menu commands that act on the outline itself; none without one.
    virtual bool hasOutline() const { return true; }
    virtual void toggleScriptDetailEditorForSelectedItem() = 0;
    virtual void makeSelectedLinesDone(bool done) = 0;
    virtual void expandAllScenes() = 0;
    virtual void collapseAllScenes() = 0;
};

class ZNNullScriptEditOutline final : public ZNScriptEditOutline {
public:
    void refreshDoneLineVisiblityForAll() override { }
    void startEditScriptTextFor(ZNScriptNode*) override { }
    void scrollToShowItems(const std::vector<ZNScriptNode*>&) override { }
    void syncHighPerformancePlaybackUI(bool) override { }
    bool hasOutline() const override { return false; }
    void toggleScriptDetailEditorForSelectedItem() override { }
    void makeSelectedLinesDone(bool) override { }
    void expandAllScenes() override { }
    void collapseAllScenes() override { }
};

// The document's local recording of takes.
class ZNScriptEditRecorder {
public:
    virtual ~ZNScriptEditRecorder() = default;
    // Arms a take that starts with the transport's next real play, delay (from the transport's
    // start to the line's) after it; it may reserve the transport's start at a host time. Answers
    // false when no take can be recorded: nothing plays.
    virtual bool startRecordFor(ZNSpokenLine* line, double delay, double duration) = 0;
};

class ZNNullScriptEditRecorder final : public ZNScriptEditRecorder {
public:
    bool startRecordFor(ZNSpokenLine*, double, double) override { return true; }
};

} // namespace zn
