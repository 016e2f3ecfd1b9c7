#pragma once

#include "Platform/Media/Player.h"

#include <map>

namespace zn {

// A player whose time moves only when a test says so. Seeks and prerolls complete on the next
// turn of the main queue (or when the test completes them), boundary callbacks go to their
// queue when advance() crosses their times, and everything asked of it is recorded.
class FakePlayer final : public Player {
public:
    struct Seek {
        MediaTime time, toleranceBefore, toleranceAfter;
        PlayerItemPtr item;
    };
    struct HostStart {
        float rate;
        MediaTime time;
        std::int64_t hostTime;
    };
    struct Boundary {
        std::vector<MediaTime> times;
        SerialQueue* queue = nullptr;
        std::function<void()> fn;
    };

    explicit FakePlayer(PlayerItemPtr item = nullptr);
    ~FakePlayer() override;

    PlayerItemPtr currentItem() const override { return m_item; }
    void replaceCurrentItem(PlayerItemPtr item) override;
    double currentTime() const override;
    float rate() const override { return m_rate; }
    void setRate(float rate) override;
    void seekToTime(MediaTime time, MediaTime toleranceBefore, MediaTime toleranceAfter,
                    Completion completion) override;
    PlayerObserverToken addBoundaryTimeObserver(std::vector<MediaTime> times, SerialQueue* queue,
                                                std::function<void()> fn) override;
    void removeTimeObserver(PlayerObserverToken token) override;
    void prerollAtRate(float rate, Completion completion) override;
    void cancelPendingPrerolls() override { ++m_cancelledPrerolls; }
    void setRateAtHostTime(float rate, MediaTime time, std::int64_t hostTimeNanoseconds) override;
    bool isMuted() const override { return m_muted; }
    void setMuted(bool muted) override { m_muted = muted; }
    float volume() const override { return m_volume; }
    void setVolume(float volume) override { m_volume = volume; }
    std::optional<QByteArray> audioOutputDeviceUniqueID() const override { return m_deviceID; }
    void setAudioOutputDeviceUniqueID(std::optional<QByteArray> id) override { m_deviceID = std::move(id); }
    ZNError error() const override { return m_error; }

    // --- for tests
    // Sets the current item's time (NaN for unknown).
    void setTime(double seconds);
    // Plays for the given seconds at the current rate, calling the boundaries crossed.
    void advance(double seconds);
    // Seeks then complete only when completeSeeks() is called.
    void setHoldsSeeks(bool hold) { m_holdSeeks = hold; }
    void completeSeeks(bool finished);
    void setPrerollSucceeds(bool succeeds) { m_prerollSucceeds = succeeds; }
    void setError(ZNError error) { m_error = std::move(error); }

    const std::vector<Seek>& seeks() const { return m_seeks; }
    void clearSeeks() { m_seeks.clear(); }
    const std::vector<HostStart>& hostStarts() const { return m_hostStarts; }
    const std::map<PlayerObserverToken, Boundary>& boundaries() const { return m_boundaries; }
    int prerollCount() const { return m_prerolls; }
    int cancelledPrerollCount() const { return m_cancelledPrerolls; }
    int itemReplacements() const { return m_replacements; }

private:
    void adopt(const PlayerItemPtr& item);
    void finishSeek(const Seek& seek, const Completion& completion, bool finished);

    PlayerItemPtr m_item;
    float m_rate = 0.0f;
    bool m_muted = false;
    float m_volume = 1.0f;
    std::optional<QByteArray> m_deviceID;
    ZNError m_error;
    bool m_holdSeeks = false;
    bool m_prerollSucceeds = true;
    int m_prerolls = 0;
    int m_cancelledPrerolls = 0;
    int m_replacements = 0;
    std::vector<Seek> m_seeks;
    std::vector<std::pair<Seek, Completion>> m_heldSeeks;
    std::vector<HostStart> m_hostStarts;
    std::map<PlayerObserverToken, Boundary> m_boundaries;
    PlayerObserverToken m_nextToken = 1;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true); // posted completions check it
};

} // namespace zn
