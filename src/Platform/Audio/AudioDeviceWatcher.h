#pragma once

#include "Platform/MainQueue.h"

#include <QByteArray>
#include <QList>
#include <QObject>

namespace zn {

// Announces that the machine's audio inputs or outputs changed, once a burst of changes has
// settled: a device plugged in and out again, or a server that reports one device in several
// steps, gives one announcement 0.1 s (of appClock()) after the last change. Main thread.
class AudioDeviceWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr double kSettleSeconds = 0.1;

    // Watches the sound server's devices; with watchSystem false only noteChange() counts.
    explicit AudioDeviceWatcher(bool watchSystem = true, QObject* parent = nullptr);
    ~AudioDeviceWatcher() override;

    // Announces a change (after the settling time) whatever the lists say.
    void noteChange();
    // Announces a change when the sound server's lists, defaults or state differ from those last
    // seen: every notice of the server comes here, so one change is announced once.
    void lookAtDevices();
    bool isSettling() const { return m_settle.isPending(); }

signals:
    void devicesChanged();

private:
    DelayedCall m_settle;
    QList<QByteArray> m_known;
};

} // namespace zn
