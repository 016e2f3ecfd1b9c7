#pragma once

#include "Playback/ReWire/OTReWirePanelDelegate.h"
#include "Playback/ReWire/ReWireSDK/RWPApi.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace zn {

// The application as a ReWire panel: it opens ReWire, loads our device, connects to its port,
// polls the port every 1/120 s on a thread of its own and hands the host's play, stop, seek and
// close to its delegate on the main queue, and sends play, stop and seek to the device.
class OTReWirePanel final : public ZNReWirePanelLink {
public:
    struct Environment {
        std::function<bool()> isReWireInstalled; // OTReWireUtil's when none
        std::function<bool()> isZarnelPlugInInstalled; // OTReWireUtil's when none
        std::function<std::int64_t()> hostClock; // HostClock's when none
    };
    static constexpr double kReadIntervalInSeconds = 1.0 / 120.0;
    static constexpr std::uint32_t kTempo = 120000; // 120 beats per minute: 30720 ticks a second

    OTReWirePanel(RWPApi& api, OTReWirePanelDelegate& delegate, const QString& deviceName = {},
                  const QString& portSignature = {}, Environment environment = {});
    ~OTReWirePanel() override;

    // A panel on the process's ReWire library, for the application's link.
    static std::unique_ptr<ZNReWirePanelLink> makeForApplication(OTReWirePanelDelegate& delegate);

    bool connectReWireDevice() override;
    bool openReWireSubSystem();
    bool canClose();
    bool disconnectReWire() override;
    bool isReWireOpen() const { return m_rewireOpen.load(); }

    void startPolling() override;
    void stopPolling();
    bool isPolling() const { return m_thread.joinable(); }
    // One poll: reads every waiting message. The polling thread's; tests call it directly.
    void pollFromReWirePort();

    bool sendMesaage(const std::uint8_t* bytes, std::uint32_t size);
    bool sendPlayMessage() override;
    bool sendSeekMessage(double seconds) override;
    bool sendStopMessage() override;
    bool sendRequestSeekToCurrentTimeMessage() override;
    bool sendDidPlayResponse() override;
    bool sendDidStopResponse() override;

private:
    void showAlertMessageForAPI(const QString& function, int errorCode);
    void pollingLoop();

    RWPApi& m_api;
    OTReWirePanelDelegate& m_delegate;
    Environment m_env;
    QString m_deviceName;
    QString m_devicePortSignature;
    RWPPortHandle m_panelPortHandle = nullptr;
    std::atomic<bool> m_rewireOpen{false};
    std::uint64_t m_previousSeekArrivalTime = 0; // the polling thread's
    double m_previousSeekTime = 0.0;

    std::thread m_thread;
    std::mutex m_pollMutex; // guards m_cancelled for the sleep between polls
    std::condition_variable m_wake;
    bool m_cancelled = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zn
