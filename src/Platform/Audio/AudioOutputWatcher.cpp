#include "Platform/Audio/AudioOutputWatcher.h"

#include <QMediaDevices>

namespace zn {

AudioOutputWatcher::AudioOutputWatcher(QObject* parent) : QObject(parent)
{
    auto* devices = new QMediaDevices(this);
    connect(devices, &QMediaDevices::audioOutputsChanged, this, &AudioOutputWatcher::outputsChanged);
}

AudioOutputWatcher::~AudioOutputWatcher() = default;

} // namespace zn
