#pragma once

#include "Models/ZNModelNotifications.h"
#include "Platform/PartRegistry.h"

#include <QString>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace zn {

class AudioMixIn;
class ZNFilmedLine;
class ZNTimeCodeOption;

// Names the overlays listen for that no model header declares.
inline constexpr const char* kZNCloudServiceLogInStatusDidChangeNotification =
    "kZNCloudServiceLogInStatusDidChangeNotification";

// A media time as the player counts it: value / timescale seconds.
struct ZNPlayerTime {
    std::int64_t value = 0;
    std::int32_t timescale = 600;
    double seconds() const { return timescale > 0 ? double(value) / timescale : 0.0; }
    // Rounded to the nearest unit of the scale.
    static ZNPlayerTime fromSeconds(double seconds, std::int32_t timescale)
    {
        return {std::int64_t(std::llround(seconds * timescale)), timescale};
    }
};

// Told by the playback clock on each main update, on the main thread.
class ZNOverlayClockObserver {
public:
    virtual ~ZNOverlayClockObserver() = default;
    virtual void overlayClockDidPerformMainUpdate(ZNPlayerTime playerTime) = 0;
};

// What the overlays need of the shared playback clock.
class ZNOverlayClock {
public:
    virtual ~ZNOverlayClock() = default;
    // Adding twice keeps one registration.
    virtual void addObserver(ZNOverlayClockObserver* observer) = 0;
    virtual void removeObserver(ZNOverlayClockObserver* observer) = 0;
    // The video is playing: the elements that glide may animate over one tick.
    virtual bool isVideoPlaying() const = 0;
    // Seconds between two main updates.
    virtual double animationUpdateRate() const = 0;
};

// What the overlays and the video window need of the document's transport.
class ZNOverlayTransport {
public:
    virtual ~ZNOverlayTransport() = default;
    virtual bool isPlaying() const = 0;
    virtual double videoLatencyTime() const = 0;
    virtual double audioLatencyTime() const { return 0.0; }
    virtual double startTimeOffset() const = 0;
    // The transport's current time on the project timeline.
    virtual double currentTime() const = 0;
    // The host time (HostClock ns) at which the transport reaches a time of the project timeline,
    // while it plays or its start at a host time is set; none when it cannot tell.
    virtual std::optional<std::int64_t> hostTimeOfTime(double projectTime) const
    {
        (void)projectTime;
        return std::nullopt;
    }
    // Sound rendered with the film's, on its clock; false when the film's sound cannot take it.
    virtual bool mixIntoFilmSound(std::shared_ptr<AudioMixIn> mixIn)
    {
        (void)mixIn;
        return false;
    }
    virtual std::shared_ptr<ZNTimeCodeOption> timeCodeOption() const = 0;
    virtual std::vector<ZNFilmedLine*> currentlySelectedFilmedLines() const = 0;
    virtual bool assetHasVideoTrack() const = 0;
    virtual ZNOverlayClock* clock() = 0;
};

// No transport yet: nothing plays, the time stays at 0.
class ZNIdleOverlayTransport final : public ZNOverlayTransport {
public:
    bool isPlaying() const override { return false; }
    double videoLatencyTime() const override { return 0; }
    double startTimeOffset() const override { return 0; }
    double currentTime() const override { return 0; }
    std::shared_ptr<ZNTimeCodeOption> timeCodeOption() const override { return nullptr; }
    std::vector<ZNFilmedLine*> currentlySelectedFilmedLines() const override { return {}; }
    bool assetHasVideoTrack() const override { return false; }
    ZNOverlayClock* clock() override { return nullptr; }
};

// The cloud client's session as the overlays and the watermarks see it.
class ZNOverlayCloudAccount {
public:
    virtual ~ZNOverlayCloudAccount() = default;
    virtual bool isLoggedIn() const = 0;
    virtual QString userName() const = 0;
    // The object the log-in notification comes from.
    virtual const void* notificationSender() const = 0;
};

// No cloud service: nobody is logged in.
class ZNLoggedOutCloudAccount final : public ZNOverlayCloudAccount {
public:
    bool isLoggedIn() const override { return false; }
    QString userName() const override { return {}; }
    const void* notificationSender() const override { return this; }
};

// The cloud service provides its client's session here; without one nobody is logged in.
inline constexpr PartKey<ZNOverlayCloudAccount*> kZNOverlayCloudAccount{"overlayCloudAccount"};

// The session provided, else a logged-out one.
inline const ZNOverlayCloudAccount& providedCloudAccount()
{
    static const ZNLoggedOutCloudAccount loggedOut;
    const ZNOverlayCloudAccount* provided = part(kZNOverlayCloudAccount);
    return provided ? *provided : loggedOut;
}

} // namespace zn
