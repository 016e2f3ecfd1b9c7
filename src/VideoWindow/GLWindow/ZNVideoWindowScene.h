#pragma once

#include "VideoWindow/OpenGL/OTRenderer.h"
#include "VideoWindow/OpenGL/OTVideoRenderer.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zn {

class AudioMixIn;
class Document;
class ZNScrollingTextDataProvider;
struct ZNSyncTimingSnapshot;
class ZNVideoOverlayAppearance;

// One frame of the picture with every cue, as the OpenGL window, the external output and the
// movie frames drive it: the owner hands over the video renderer, a settings snapshot and the
// band data, then per frame the times, the timecode text and the selection, and calls update
// and render with its context current.
class ZNVideoWindowScene : public OTRenderer {
public:
    virtual void setZnDocument(Document* document, ZNScrollingTextDataProvider* textDataProvider) = 0;
    virtual void setVideoRenderer(std::shared_ptr<OTVideoRenderer> renderer) = 0;
    virtual OTVideoRenderer* videoRenderer() const = 0;
    virtual void setSettings(std::shared_ptr<ZNVideoOverlayAppearance> settings) = 0;
    // A new settings snapshot was set after a settings change: cached textures go.
    virtual void overlaySettingsDidChange() { }
    virtual void setSyncTimingData(std::shared_ptr<const ZNSyncTimingSnapshot> data) = 0;
    virtual void setCurrentTime(double seconds) = 0;
    virtual double currentTime() const = 0;
    virtual void setAudioLatency(double seconds) = 0;
    // Maps a time of the scene (as setCurrentTime gives it) to the host time (HostClock ns) at
    // which the transport plays it; none where it cannot tell.
    using HostClockMap = std::function<std::optional<std::int64_t>(double seconds)>;
    virtual void setHostClock(HostClockMap map) { (void)map; }
    // Takes a sound into the film's own output (its stream and clock), answering whether it did:
    // the count-in's beeps sound there, never on a stream of their own.
    using FilmSound = std::function<bool(std::shared_ptr<AudioMixIn>)>;
    virtual void setFilmSound(FilmSound mix) { (void)mix; }
    virtual void setTimecodeString(const QString& text) = 0;
    virtual void setStartTime(double seconds) = 0;
    virtual void setEndTime(double seconds) = 0;
    virtual void setSelectedLineUUIDs(const QStringList& uuids) = 0;
    virtual void setShouldShowRebuildingIndicator(bool show) { (void)show; }
    // The picture is left out (a see-through window).
    virtual void setTransparentWindowMode(bool transparent) { (void)transparent; }
    virtual void play() { }
    virtual void pause() { }
    virtual void triggerMIDIStreamerAtTime(double seconds) { (void)seconds; }
};

using ZNVideoWindowSceneMaker = std::function<std::unique_ptr<ZNVideoWindowScene>()>;

// Every project-setting change that alters how the cues look: the OpenGL outputs take a new
// settings snapshot on each.
const std::vector<const char*>& overlaySettingsNotificationNames();

} // namespace zn
