#pragma once

#include "VideoExport/DeckLink/OTDeckLinkDevice.h"

#include <QStringList>

#include <optional>

#include <memory>
#include <vector>

namespace zn {

class UserDefaults;

inline constexpr const char* OutputDeviceManagerDeviceConnectionDidChangeNotification =
    "OutputDeviceManagerDeviceConnectionDidChangeNotification";
inline constexpr const char* VideoOutputDeviceManagerDeviceConnectNotification =
    "VideoOutputDeviceManagerDeviceConnectNotification";

// The application's external video outputs: the cards found, the chosen card and mode (kept
// across launches), the drawing method and latency of the video window, the feed of rendered
// frames to the chosen card, and the section of the system report. Main thread, except the
// card notices, which it moves there.
class ZNVideoOutputDeviceManager {
public:
    ZNVideoOutputDeviceManager(DeckLinkAPI& api, UserDefaults& defaults);
    ~ZNVideoOutputDeviceManager();
    ZNVideoOutputDeviceManager(const ZNVideoOutputDeviceManager&) = delete;
    ZNVideoOutputDeviceManager& operator=(const ZNVideoOutputDeviceManager&) = delete;

    static ZNVideoOutputDeviceManager& sharedManager();
    // Whether an OpenGL 3.2 core context opens here (probed once); tests set it.
    static bool isOpenGLAvailable();
    static void setOpenGLAvailableForTesting(std::optional<bool> available);

    void prepare();
    void close();

    // --- devices (indexes refer to the list sorted by name)
    std::vector<OTDeckLinkDevice*> allInstalledDevices() const;
    void loadDeckLinkDevices();
    void reloadDecklinkDevices();
    void deckLinkDeviceConnected(IDeckLink* device);
    void deckLinkDeviceDisconnected(IDeckLink* device);
    unsigned videoOutputDeviceFamilyAtIndex(quint64 index) const;
    bool canUseDeckLinkDevice() const { return !m_allDeckLinkDevices.empty(); }
    bool canUseAJADevice() const { return false; }
    const ZNError& lastEnumerationError() const { return m_enumerationError; }

    // --- selection
    quint64 indexOfSelectedDevice() const { return m_indexOfSelectedDevice; }
    void setIndexOfSelectedDevice(quint64 index);
    quint64 indexOfSelectedDisplayMode() const { return m_indexOfSelectedDisplayMode; }
    void setIndexOfSelectedDisplayMode(quint64 index);
    bool validateCurrentlySelectedDevice() const;

    // --- drawing method and latency
    int drawingMethodFromUserDefaults() const;
    static QString nameFromDrawingMethod(int method);
    QStringList videoOutputMethodNames() const;
    double videoLatencyTimeForMethod(int method) const; // milliseconds

    // --- feed
    double videoBufferingTime() const { return m_videoBufferingTime; }
    void setVideoBufferingTime(double seconds) { m_videoBufferingTime = seconds; }
    // Answers whether the card started.
    bool startFeedToDeviceAtIndex(quint64 deviceIndex, quint64 modeIndex, OTDeckLinkDeviceDelegate* delegate);
    bool startFeedToDeckLinkDevice(OTDeckLinkDevice* device, quint64 modeIndex, OTDeckLinkDeviceDelegate* delegate);
    void stopFeedToDeviceIfRequired();
    // A card went away: the feed stops only when it was the card being fed.
    void stopFeedToDeviceIfRequired(IDeckLink* removed);
    bool isCurrentDeviceUsing() const;
    OTDeckLinkDevice* currentDevice() const { return m_currentDevice; }
    OTDeckLinkDisplayMode* currentDeckLinkDisplayMode() const { return m_currentDeckLinkDisplayMode; }
    // Where the notices of this manager come from.
    const void* notificationSender() const { return this; }

    QString installedDevicesInfoForSystemReport() const;

private:
    class NotificationCallback;

    DeckLinkAPI& m_api;
    UserDefaults& m_defaults;
    IDeckLinkDiscovery* m_decklinkDiscovery = nullptr;
    std::unique_ptr<NotificationCallback> m_notificationCallback;
    std::vector<std::unique_ptr<OTDeckLinkDevice>> m_allDeckLinkDevices;
    ZNError m_enumerationError;
    OTDeckLinkDevice* m_currentDevice = nullptr;
    OTDeckLinkDisplayMode* m_currentDeckLinkDisplayMode = nullptr;
    quint64 m_indexOfSelectedDevice = 0;
    quint64 m_indexOfSelectedDisplayMode = 0;
    double m_videoBufferingTime = 0.1;
    bool m_reloadPending = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0); // watched by work moved to the main thread
};

} // namespace zn
