#pragma once

#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"
#include "Playback/MTC/ZNMIDICommandListener.h"
#include "Playback/MTC/ZNMIDICommandSender.h"
#include "Playback/MTC/ZNMIDIConfigurator.h"

#include <QMetaObject>
#include <QString>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace zn {

class UserDefaults;
class ZNExternalApplicationCommunicationManager;

// The MIDI link with the host application: it owns the command sender and listener with the
// application's endpoint names, turns what the listener decodes into the manager's and the
// documents' commands, synchronises host starts, recognises the streamer trigger and runs the
// latency test. Delegate operations run on the reading thread; whatever reaches a document or
// the defaults is queued on the main queue. Set-up and sending: main thread.
class ZNMIDIConnector final : public ZNMIDICommandListenerDelegate {
public:
    static constexpr int kLatencySamples = 500;
    static constexpr double kLatencyTestTimeout = 10.0; // seconds without a sample

    ZNMIDIConnector(ZNExternalApplicationCommunicationManager& manager, ZNMIDIEndpoints& endpoints,
                    UserDefaults& defaults, std::function<std::int64_t()> hostClock = {});
    ~ZNMIDIConnector() override;

    // Observes the defaults and the end of playback, and reads the defaults.
    void prepare();
    bool prepareConnection();
    void teardownSender();
    void teardownListener();
    void teardownConnection();
    void resetConnection();

    bool shouldReceiveMIDIMessages() const { return m_receiving.load(); }
    bool shouldSendMIDIMessages() const;
    ZNMIDICommandSender* sender() const { return m_sender.get(); }
    // The listener in use, null without one. Tests hand it packet lists as the reading thread would.
    ZNMIDICommandListener* listener() const { return m_listener.get(); }

    bool sendPlayCommand();
    bool sendContinueCommand();
    bool sendMMCStopCommand();

    void setLocateMessageSentByZarnel(bool sent) { m_locateMessageSentByZarnel.store(sent); }
    bool playingCausedByMIDI() const { return m_playingCausedByMIDI.load(); }
    void setPlayingCausedByMIDI(bool caused) { m_playingCausedByMIDI.store(caused); }
    bool shouldWaitQuarterFrameCompleteAndPlay() const { return m_shouldWaitQuarterFrameCompleteAndPlay.load(); }

    void resetAutoDetectedMIDILatencyCache();
    void calculateAutoDetectedLatency();
    bool isExecutingLatencyAutoDetection() const { return m_executingLatencyAutoDetection.load(); }
    std::vector<std::uint8_t> streamerTriggerMIDIMessage() const;

    // ZNMIDICommandListenerDelegate, on the reading thread.
    ZNMIDIPacketListTerms termsForPacketList(const void* context) override;
    void handleLocateCommand(ZNMIDICommandListener&, const ZNMIDITimeCode& time, const void*) override;
    void handleQuarterFrameCommand(ZNMIDICommandListener& listener, const ZNMIDITimeCode& time, const void*) override;
    void handleStartCommand(ZNMIDICommandListener& listener, const void* context) override;
    void handleStopCommand(ZNMIDICommandListener&, const void*) override;
    void handleContinueCommand(ZNMIDICommandListener&, const void*) override;
    std::optional<bool> handleOtherCommand(ZNMIDICommandListener&, const ZNMIDIMessage& message, const void*) override;
    void addAutoDetectionLatencySample(ZNMIDICommandListener&, double milliseconds, const void*) override;
    void handleSongPosition(ZNMIDICommandListener&, double seconds, const void*) override;

    // The parts of the terms, as the reading thread asks them.
    bool isMIDIInputSuspended() const;
    bool shouldAccepMIDIMessages();
    bool isUsingSPPForSynchonisation() const;
    bool isAutoDetectionExecuting() const;

private:
    void loadValuesFromUserDefaults();
    void parseStreamerMessage(const QString& text);
    bool isStreamerMsg(std::span<const std::uint8_t> bytes) const;
    void checkLatencyTestTimeout();
    void finishLatencyTest(double result);
    double timeOf(const ZNMIDITimeCode& time) const; // main thread: in the current document's time base

    ZNExternalApplicationCommunicationManager& m_manager;
    ZNMIDIEndpoints& m_endpoints;
    UserDefaults& m_defaults;
    std::function<std::int64_t()> m_hostClock;
    std::unique_ptr<ZNMIDICommandSender> m_sender;
    std::unique_ptr<ZNMIDICommandListener> m_listener;
    std::unique_ptr<ZNMIDIInputConnection> m_input;
    std::atomic<ZNMIDIInputConnection*> m_openInput{nullptr}; // for the set-up change handler
    std::atomic<bool> m_receiving{false};
    std::atomic<bool> m_sendByPreferences{true};

    mutable std::mutex m_triggerMutex; // guards the trigger bytes: parsed on main, read on the reading thread
    std::array<std::uint8_t, 256> m_streamerTrigger{};
    std::size_t m_streamerTriggerLength = 0;
    std::optional<QString> m_previousStreamerMIDIMsgStr;

    std::atomic<bool> m_executingLatencyAutoDetection{false};
    std::array<double, kLatencySamples> m_latencySamples{}; // the reading thread's only
    std::atomic<std::uint32_t> m_latencySampleCount{0};
    std::atomic<std::int64_t> m_lastLatencySampleAt{0}; // appClock() ns
    double m_seekCompensateBeforeTest = 0.0;
    CancelHandle m_latencyTimeout;

    std::atomic<bool> m_shouldWaitQuarterFrameCompleteAndPlay{false};
    std::atomic<bool> m_locateMessageSentByZarnel{false};
    std::atomic<bool> m_playingCausedByMIDI{false};

    QMetaObject::Connection m_defaultsConnection;
    ScopedObserver m_playbackStopObserver;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true); // queued work checks it
};

} // namespace zn
