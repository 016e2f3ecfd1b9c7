#pragma once

#include "Platform/Audio/AudioOutput.h"

#include <QObject>

#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace zn {

class AudioOutputWatcher;

struct OTAudioOutputDevice {
    QByteArray deviceUID; // the output's stable id
    QString name;
    QString manufacturer; // not reported by the sound server: empty
    bool isDefault = false;
    friend bool operator==(const OTAudioOutputDevice&, const OTAudioOutputDevice&) = default;
};

// The machine's audio outputs and the user's choice among them. The system's default output is
// never changed: each player plays on the chosen device while zn_use_custom_audio_output is on.
// Main thread.
class OTAudioOutputSelector : public QObject {
    Q_OBJECT
public:
    static constexpr std::uint64_t NSNotFound = std::uint64_t(std::numeric_limits<std::int64_t>::max());
    using DeviceLister = std::function<std::vector<AudioOutputDevice>()>;

    // The lister answers the outputs (the sound server's through Qt when none); the watcher
    // announces their changes (none: no announcements).
    OTAudioOutputSelector(DeviceLister lister, AudioOutputWatcher* watcher, QObject* parent = nullptr);

    // The application's selector; made on first use with the system's outputs.
    static OTAudioOutputSelector& sharedSelector();
    // Lets go of the shared selector and its watcher of the outputs, so that nothing of the
    // sound server is held while the application object goes (the application, at its end).
    static void releaseShared();
    // Makes the shared selector, points the tone generator at its choice and restores the
    // remembered choice once launching has finished (the application, at start-up).
    static void installForApplication();
    // The chosen device's id while the custom output is on and a device is chosen; else none
    // (the system default). Without a shared selector: none.
    static std::optional<QByteArray> currentlySelectedDeviceUID();

    std::optional<OTAudioOutputDevice> currentlySelectedDevice() const;
    const std::vector<OTAudioOutputDevice>& audioOutputDevices() const { return m_devices; }
    std::uint64_t indexOfSelectedOutputDevice() const { return m_index; }
    void setIndexOfSelectedOutputDevice(std::uint64_t index);
    void findLastIndexOfSelectedOutputDevice();
    void reloadOutputDevices();
    void connectedDeviceDidChange();
    void userDefaultsChanged();
    bool useCustomDevice() const { return m_useCustomDeivce; }

private:
    void postSelection(const QVariantMap& userInfo);

    DeviceLister m_lister;
    std::vector<OTAudioOutputDevice> m_devices;
    std::uint64_t m_index = 0;
    bool m_useCustomDeivce = false;
};

} // namespace zn
