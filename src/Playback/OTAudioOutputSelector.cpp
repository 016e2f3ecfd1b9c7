/*
 * Keeps a snapshot of the machine's audio outputs with an index into it, and reports the choice
 * through notifications and a hook for the tone generator. A device change rebuilds the snapshot
 * and then searches for the remembered device again; a change of the custom-output setting flips a
 * flag and announces the resulting device. An index is valid for the current snapshot alone, so
 * the device id in the user defaults is what carries the choice across a reload.
 */
#include "Playback/OTAudioOutputSelector.h"

#include "Common/Tone/ZNToneGenerator.h"
#include "Platform/Audio/AudioOutputWatcher.h"
#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Playback/PlaybackLog.h"
#include "Playback/ZNPlaybackNotifications.h"

#include <QCoreApplication>

#include <utility>

namespace zn {

namespace {

const QString kUseCustomKey = QStringLiteral("zn_use_custom_audio_output");
const QString kLastDeviceKey = QStringLiteral("zn_last_default_audio_output");
// Also a child of the application object, which would delete it without clearing this pointer;
// releaseShared therefore has to run first.
OTAudioOutputSelector* g_shared = nullptr;

} // namespace

OTAudioOutputSelector::OTAudioOutputSelector(DeviceLister lister, AudioOutputWatcher* watcher, QObject* parent)
    : QObject(parent), m_lister(std::move(lister))
{
    if (!m_lister)
        m_lister = [] { return AudioOutput::availableDevices(); };
    // Read before connecting, because userDefaultsChanged compares against this value to tell a
    // real change from a repeat.
    m_useCustomDeivce = UserDefaults::standard().boolForKey(kUseCustomKey);
    connect(&UserDefaults::standard(), &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == kUseCustomKey)
            userDefaultsChanged();
    });
    if (watcher)
        connect(watcher, &AudioOutputWatcher::outputsChanged, this, [this] { connectedDeviceDidChange(); });
    reloadOutputDevices(); // the choice is restored when launching has finished
}

OTAudioOutputSelector& OTAudioOutputSelector::sharedSelector()
{
    if (!g_shared) {
        auto* watcher = new AudioOutputWatcher;
        // The watcher has to exist first because the constructor connects to it, so it can be
        // given its parent only afterwards.
        g_shared = new OTAudioOutputSelector({}, watcher, qApp);
        watcher->setParent(g_shared); // goes with it
    }
    return *g_shared;
}

void OTAudioOutputSelector::releaseShared()
{
    // The pointer is cleared before the delete runs, so a query made during destruction finds no
    // selector. A second call deletes null, which does nothing.
    delete std::exchange(g_shared, nullptr);
}

void OTAudioOutputSelector::installForApplication()
{
    sharedSelector();
    // The provider looks at g_shared on each call and holds no reference to the selector, so it
    // may still be called after releaseShared.
    providePart(kZNToneDeviceSelector, [] { return currentlySelectedDeviceUID(); });
    mainQueue().post([] {
        // The selector may have been released between the post and this call.
        if (g_shared)
            g_shared->findLastIndexOfSelectedOutputDevice();
    });
}

std::optional<QByteArray> OTAudioOutputSelector::currentlySelectedDeviceUID()
{
    if (!g_shared)
        return std::nullopt;
    const std::optional<OTAudioOutputDevice> device = g_shared->currentlySelectedDevice();
    if (!device || device->deviceUID.isEmpty())
        return std::nullopt;
    return device->deviceUID;
}

std::optional<OTAudioOutputDevice> OTAudioOutputSelector::currentlySelectedDevice() const
{
    // The range check also covers an empty list and NSNotFound, which is larger than any list.
    if (!m_useCustomDeivce || m_index >= m_devices.size())
        return std::nullopt;
    return m_devices[size_t(m_index)];
}

void OTAudioOutputSelector::reloadOutputDevices()
{
    std::vector<OTAudioOutputDevice> devices;
    for (const AudioOutputDevice& device : m_lister())
        devices.push_back({device.id, device.description, QString(), device.isDefault});
    m_devices = std::move(devices);
}

// Tries the remembered device while the custom output is on, then the system default, then settles
// for NSNotFound. With outputs A, B (default) and C and C remembered, the index is 2 with the
// custom output on and 1 with it off. The result is saved again, so a remembered device that is
// gone is replaced by the default one.
void OTAudioOutputSelector::findLastIndexOfSelectedOutputDevice()
{
    const QString last = UserDefaults::standard().stringForKey(kLastDeviceKey);
    std::uint64_t index = NSNotFound;
    if (!last.isEmpty() && m_useCustomDeivce)
        for (size_t i = 0; i < m_devices.size() && index == NSNotFound; ++i)
            if (m_devices[i].deviceUID == last.toUtf8())
                index = i;
    for (size_t i = 0; i < m_devices.size() && index == NSNotFound; ++i)
        if (m_devices[i].isDefault)
            index = i;
    setIndexOfSelectedOutputDevice(index);
}

// Accepts an index outside the list as no choice: the remembered id is removed and the
// notification carries an empty UID.
void OTAudioOutputSelector::setIndexOfSelectedOutputDevice(std::uint64_t index)
{
    m_index = index;
    QString uid;
    if (index < m_devices.size()) {
        const OTAudioOutputDevice& device = m_devices[size_t(index)];
        qCInfo(lcPlayback) << "Currently selected output device =" << device.name << index;
        uid = QString::fromUtf8(device.deviceUID);
        UserDefaults::standard().setString(kLastDeviceKey, uid);
    } else {
        UserDefaults::standard().removeObject(kLastDeviceKey);
    }
    postSelection({{QStringLiteral("UID"), uid}});
}

void OTAudioOutputSelector::connectedDeviceDidChange()
{
    // The list must be fresh before the search, and both come before the notification, so its
    // receivers see the new devices and the new index.
    reloadOutputDevices();
    findLastIndexOfSelectedOutputDevice();
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(OTAudidoOutputSelectorConnectedDevicesDidChangeNotification), this);
}

void OTAudioOutputSelector::userDefaultsChanged()
{
    const bool useCustom = UserDefaults::standard().boolForKey(kUseCustomKey);
    if (useCustom == m_useCustomDeivce)
        return;
    m_useCustomDeivce = useCustom;
    if (!useCustom) {
        qCInfo(lcPlayback) << "Output changed to default";
        reloadOutputDevices();
        // Without a UID entry, unlike the custom case below, which includes one even if it is
        // empty.
        postSelection({});
    } else {
        qCInfo(lcPlayback) << "Output changed to custom";
        // Needs the flag set above: while it is false this answers no device.
        const std::optional<OTAudioOutputDevice> device = currentlySelectedDevice();
        postSelection({{QStringLiteral("UID"), device ? QString::fromUtf8(device->deviceUID) : QString()}});
    }
}

void OTAudioOutputSelector::postSelection(const QVariantMap& userInfo)
{
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(OTAudidoOutputSelectorSelectedOutputDeviceDidChangeNotification), this, userInfo);
}

} // namespace zn
