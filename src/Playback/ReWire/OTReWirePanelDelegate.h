#pragma once

#include <QString>

#include <cstdint>

namespace zn {

// What the ReWire panel tells its owner. The poll delivers on the main queue; connecting calls
// showReWireErrorAlert and closeReWire directly, on the caller's thread.
class OTReWirePanelDelegate {
public:
    virtual ~OTReWirePanelDelegate() = default;
    virtual void closeReWire() = 0;
    virtual void stopByMixer() = 0;
    virtual void playByMixer() = 0;
    virtual void seekByMixer(double seconds) = 0;
    virtual void showReWireErrorAlert(const QString& text) = 0;
    // The synchronised-start fields the poll sets for a play of the host (any thread).
    virtual double externalApplicationLatency() const = 0;
    virtual void setStartTimeForSync(double seconds) = 0;
    virtual void setHostTimeWhenSyncInfoArrived(std::int64_t hostTime) = 0;
    virtual void setShouldStartWithSync(bool should) = 0;
};

// The panel as the manager drives it.
class ZNReWirePanelLink {
public:
    virtual ~ZNReWirePanelLink() = default;
    virtual bool connectReWireDevice() = 0;
    virtual void startPolling() = 0;
    virtual bool disconnectReWire() = 0;
    virtual bool sendPlayMessage() = 0;
    virtual bool sendStopMessage() = 0;
    virtual bool sendSeekMessage(double seconds) = 0;
    virtual bool sendRequestSeekToCurrentTimeMessage() = 0;
    virtual bool sendDidPlayResponse() = 0;
    virtual bool sendDidStopResponse() = 0;
};

} // namespace zn
