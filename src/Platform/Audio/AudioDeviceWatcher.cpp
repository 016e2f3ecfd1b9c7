#include "Platform/Audio/AudioDeviceWatcher.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QTimer>

namespace zn {

namespace {

QList<QByteArray> deviceIds()
{
    QList<QByteArray> ids;
    for (const QAudioDevice& device : QMediaDevices::audioInputs())
        ids.append(device.id() + (device.isDefault() ? "*" : ""));
    ids.append(QByteArray());
    for (const QAudioDevice& device : QMediaDevices::audioOutputs())
        ids.append(device.id() + (device.isDefault() ? "*" : ""));
    return ids;
}

} // namespace

AudioDeviceWatcher::AudioDeviceWatcher(bool watchSystem, QObject* parent)
    : QObject(parent)
{
    if (!watchSystem)
        return;
    auto* devices = new QMediaDevices(this);
    connect(devices, &QMediaDevices::audioInputsChanged, this, &AudioDeviceWatcher::noteChange);
    connect(devices, &QMediaDevices::audioOutputsChanged, this, &AudioDeviceWatcher::noteChange);
    // Qt 6.4 keeps its device lists current but does not always announce their changes.
    auto* look = new QTimer(this);
    look->setInterval(500);
    connect(look, &QTimer::timeout, this, [this, known = deviceIds()]() mutable {
        QList<QByteArray> now = deviceIds();
        if (now == known)
            return;
        known = std::move(now);
        noteChange();
    });
    look->start();
}

AudioDeviceWatcher::~AudioDeviceWatcher() = default;

void AudioDeviceWatcher::noteChange()
{
    m_settle.schedule(kSettleSeconds, [this] { emit devicesChanged(); });
}

} // namespace zn
