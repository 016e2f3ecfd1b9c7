#pragma once

#include "MainWindow/ZNMainWindowDocument.h"
#include "Platform/NotificationCenter.h"
#include "Platform/PartRegistry.h"
#include "Playback/MTC/ZNMIDIConfigurator.h"
#include "Playback/ReWire/OTReWirePanelDelegate.h"
#include "Playback/ZNMIDIConnector.h"
#include "Playback/ZNPlaybackServices.h"

#include <QMetaObject>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace zn {

class UserDefaults;
class ZNExternalApplicationDocument;

// The application's one link with an external host application, over MIDI or ReWire: it holds
// the chosen method, lets the host's start, continue, stop and locate reach the current
// document on the main thread while its project chases external time code, sends the host
// play, stop and locate, and holds the synchronisation state the transport reads.
// The method is read under a lock from any thread; the synchronisation fields are atomics that
// the reading threads write and the main thread reads. Everything else: main thread.
class ZNExternalApplicationCommunicationManager final : public ZNTransportHostLink,
                                                        public ZNExternalApplicationLink,
                                                        public OTReWirePanelDelegate {
public:
    enum Method : std::uint64_t { MIDI = 0, ReWire = 1 };

    struct Environment {
        ZNMIDIEndpoints* endpoints = nullptr; // the sequencer's when none
        std::function<std::int64_t()> hostClock; // HostClock's when none (tests give a fixed one)
        UserDefaults* defaults = nullptr; // the standard defaults when none
        // The current document, or else the first; null without one.
        std::function<ZNExternalApplicationDocument*()> currentDocument;
        // Every open document.
        std::function<std::vector<ZNExternalApplicationDocument*>()> documents;
        // Whether the ReWire library and our device plug-in are installed (OTReWireUtil's when none).
        std::function<bool()> isReWireInstalled;
        // A panel for the device "Zarnel ReWire Device" on the port "ZNsg", reporting to the manager
        // (the process's ReWire library when none).
        std::function<std::unique_ptr<ZNReWirePanelLink>(OTReWirePanelDelegate&)> makeReWirePanel;
    };

    explicit ZNExternalApplicationCommunicationManager(Environment environment);
    ~ZNExternalApplicationCommunicationManager() override;

    // The manager of the process (kZNExternalApplicationManager); null until the application
    // made one.
    static ZNExternalApplicationCommunicationManager* sharedManager();

    void prepareCommunicationManager() override;
    ZNMIDIConnector& connector() { return *m_connector; }
    ZNExternalApplicationDocument* currentDocument() const;
    std::vector<ZNExternalApplicationDocument*> documents() const;

    // --- method
    std::uint64_t currentMethod() const;
    void setCurrentMethod(std::uint64_t method);
    bool isUsingMIDI() const override { return currentMethod() == MIDI; }
    bool isUsingReWire() const override { return currentMethod() == ReWire; }
    QStringList possibleCommunicationMethodNames() const;

    // Main thread: the current document chases external time code and, over MIDI, the listener
    // is open. The reading threads ask the cached answer, which documents refresh through
    // receivingMayHaveChanged whenever their chase option, or the set of documents, changes.
    bool shouldReceiveMessageFromExternalApplication() const;
    bool shouldReceiveMessageFromExternalApplicationCached() const { return m_receiving.load(); }
    void receivingMayHaveChanged();
    bool shouldSendMessageToExternalApplication() const override;

    // --- to the host
    void sendPlayMessage() override;
    void sendContinueMessage() override;
    void sendStopMessage() override;
    bool sendSeekMessageToTime(double seconds) { return sendSeekMessageToTime(seconds, false, true); }
    bool sendSeekMessageToTime(double seconds, bool withFraction, bool maskingNextSeek);
    bool sendRequestCurrentTimeMessge();
    void sendDidPlayResponse() override;
    void sendDidPauseResponse() override;
    void calculateAutoDetectedLatency() override;

    // --- from the host; any thread, carried out on the main thread
    void handleStartMessage();
    void handlcContinueMessage();
    void handleStopMessage();
    void handleSeekCommandToTime(double seconds);

    // --- ReWire panel delegate
    void closeReWire() override;
    void stopByMixer() override;
    void playByMixer() override;
    void seekByMixer(double seconds) override;
    void showReWireErrorAlert(const QString& text) override;

    // --- synchronisation state
    bool chased() const { return m_chased.load(); }
    void setChased(bool chased) { m_chased.store(chased); }
    std::int64_t previousNumberOfFramesInPlayer() const { return m_previousNumberOfFramesInPlayer.load(); }
    void setPreviousNumberOfFramesInPlayer(std::int64_t frames) { m_previousNumberOfFramesInPlayer.store(frames); }
    double externalApplicationLatency() const override { return m_externalApplicationLatency.load(); }
    void setExternalApplicationLatency(double seconds) { m_externalApplicationLatency.store(seconds); }
    std::int64_t hostTimeWhenSyncInfoArrived() const override { return m_hostTimeWhenSyncInfoArrived.load(); }
    void setHostTimeWhenSyncInfoArrived(std::int64_t hostTime) override
    {
        m_hostTimeWhenSyncInfoArrived.store(hostTime);
    }
    double startTimeForSync() const override { return m_startTimeForSync.load(); }
    void setStartTimeForSync(double seconds) override { m_startTimeForSync.store(seconds); }
    bool shouldStartWithSync() const override { return m_shouldStartWithSync.load(); }
    void setShouldStartWithSync(bool should) override
    {
        m_syncStartIsOwn.store(false);
        m_shouldStartWithSync.store(should);
    }
    bool syncStartIsOwn() const override { return m_syncStartIsOwn.load(); }
    // After setShouldStartWithSync, which takes every start for a host's.
    void setSyncStartIsOwn(bool own) { m_syncStartIsOwn.store(own); }
    double currentProjectStartOffsetTime() const { return m_currentProjectStartOffsetTime.load(); }
    void setCurrentProjectStartOffsetTime(double seconds) override { m_currentProjectStartOffsetTime.store(seconds); }
    bool stopInvokedByZarnel() const override { return m_stopInvokedByZarnel.load(); }
    void setStopInvokedByZarnel(bool invoked) override { m_stopInvokedByZarnel.store(invoked); }
    bool isUsingSPPForSynchonisation() const { return m_usingSPPForSynchonisation.load(); }
    void setUsingSPPForSynchonisation(bool using_) { m_usingSPPForSynchonisation.store(using_); }
    double lastSongPositionPointer() const { return m_lastSongPositionPointer.load(); }
    void setLastSongPositionPointer(double seconds) { m_lastSongPositionPointer.store(seconds); }
    bool seekInvokedByZarnel() const { return m_seekInvokedByZarnel.load(); }
    void setSeekInvokedByZarnel(bool invoked) override { m_seekInvokedByZarnel.store(invoked); }
    bool shouldWaitQuarterFrameCompleteAndPlay() const override;

private:
    bool connectReWire();
    // Answers whether the caller is on the main thread; otherwise queues again() there.
    bool onMainThread(std::function<void()> again);
    void loadLatency();
    void loadSyncOption();

    Environment m_env;
    std::unique_ptr<ZNMIDIConnector> m_connector;
    mutable std::recursive_mutex m_methodMutex; // guards m_method and the panel while connecting or closing
    // Written under the lock; read without it, as the MIDI reading thread does for every list.
    std::atomic<std::uint64_t> m_method{MIDI};
    std::unique_ptr<ZNReWirePanelLink> m_panel;
    bool m_prepared = false;
    std::vector<ScopedObserver> m_notificationObservers;
    QMetaObject::Connection m_defaultsConnection;

    std::atomic<bool> m_receiving{false};
    std::atomic<bool> m_chased{false};
    std::atomic<std::int64_t> m_previousNumberOfFramesInPlayer{-1};
    std::atomic<double> m_externalApplicationLatency{0.0};
    std::atomic<std::int64_t> m_hostTimeWhenSyncInfoArrived{0};
    std::atomic<double> m_startTimeForSync{0.0};
    std::atomic<bool> m_shouldStartWithSync{false};
    std::atomic<bool> m_syncStartIsOwn{false};
    std::atomic<double> m_currentProjectStartOffsetTime{0.0};
    std::atomic<bool> m_stopInvokedByZarnel{false};
    std::atomic<bool> m_usingSPPForSynchonisation{false};
    std::atomic<double> m_lastSongPositionPointer{0.0};
    std::atomic<bool> m_seekInvokedByZarnel{false};
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Not owned: a manager withdraws itself when it goes.
inline constexpr PartKey<ZNExternalApplicationCommunicationManager*> kZNExternalApplicationManager{
    "externalApplicationManager"};

} // namespace zn
