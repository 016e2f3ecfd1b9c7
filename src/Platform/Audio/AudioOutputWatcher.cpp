/*
 * Compares the output ids at each change of the sound server with those kept in m_known, and emits
 * outputsChanged() only when they differ.
 */
#include "Platform/Audio/AudioOutputWatcher.h"

#include "Platform/Audio/AudioOutput.h"
#include "Platform/Audio/SoundServer.h"

namespace zn {

namespace {

QList<QByteArray> outputIds()
{
    QList<QByteArray> ids;
    // The asterisk makes a new default change the list even when the devices stay the same.
    for (const AudioOutputDevice& device : AudioOutput::availableDevices())
        ids.append(device.id + (device.isDefault ? "*" : ""));
    return ids;
}

} // namespace

AudioOutputWatcher::AudioOutputWatcher(QObject* parent) : QObject(parent), m_known(outputIds())
{
    connect(&SoundServer::instance(), &SoundServer::changed, this, [this] {
        QList<QByteArray> now = outputIds();
        if (now == m_known)
            return;
        m_known = std::move(now);
        emit outputsChanged();
    });
}

AudioOutputWatcher::~AudioOutputWatcher() = default;

} // namespace zn
