#include "Platform/Audio/AudioDeviceWatcher.h"

#include "Platform/Audio/AudioInput.h"
#include "Platform/Audio/SoundServerDefaults.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QTimer>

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
    // A sound server that went away and came back with the same devices is a change too: the
    // streams on the one that went are to be opened again.
    ids.append(SoundServerDefaults::ask() ? QByteArray("server") : QByteArray());
    return ids;
}

} // namespace

AudioDeviceWatcher::AudioDeviceWatcher(bool watchSystem, QObject* parent) : QObject(parent)
{
    if (!watchSystem)
        return;
    m_known = deviceIds();
    auto* devices = new QMediaDevices(this);
    connect(devices, &QMediaDevices::audioInputsChanged, this, &AudioDeviceWatcher::lookAtDevices);
    connect(devices, &QMediaDevices::audioOutputsChanged, this, &AudioDeviceWatcher::lookAtDevices);
    // Qt 6.4 keeps its lists current on PulseAudio but does not announce their changes.
    auto* look = new QTimer(this);
    look->setInterval(500);
    connect(look, &QTimer::timeout, this, &AudioDeviceWatcher::lookAtDevices);
    look->start();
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
