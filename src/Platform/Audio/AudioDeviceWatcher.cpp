#include "Platform/Audio/AudioDeviceWatcher.h"

#include "Platform/Audio/AudioInput.h"
#include "Platform/Audio/SoundServer.h"

namespace zn {

namespace {

QList<QByteArray> deviceIds()
{
    QList<QByteArray> ids;
    for (const AudioInputDevice& device : AudioInput::availableDevices())
        ids.append(device.id + (device.isDefault ? "*" : ""));
    ids.append(QByteArray());
    for (const AudioOutputDevice& device : AudioOutput::availableDevices())
        ids.append(device.id + (device.isDefault ? "*" : ""));
    // A sound server that went away, or stopped answering, and came back with the same devices is
    // a change too: the streams on the one that went are to be opened again.
    ids.append(QByteArray::number(int(SoundServer::state())));
    return ids;
}

} // namespace

AudioDeviceWatcher::AudioDeviceWatcher(bool watchSystem, QObject* parent) : QObject(parent)
{
    if (!watchSystem)
        return;
    m_known = deviceIds();
    connect(&SoundServer::instance(), &SoundServer::changed, this, &AudioDeviceWatcher::lookAtDevices);
}

AudioDeviceWatcher::~AudioDeviceWatcher() = default;

void AudioDeviceWatcher::lookAtDevices()
{
    QList<QByteArray> now = deviceIds();
    if (now == m_known)
        return;
    m_known = std::move(now);
    noteChange();
}

void AudioDeviceWatcher::noteChange()
{
    m_settle.schedule(kSettleSeconds, [this] { emit devicesChanged(); });
}

} // namespace zn
