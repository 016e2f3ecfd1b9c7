#pragma once

#include "Platform/AlertService.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <memory>

namespace zn::test {

// Scripted alerts and file panels for one test; the services keep ownership.
inline ScriptedAlertService* installScriptedAlerts()
{
    auto service = std::make_unique<ScriptedAlertService>();
    ScriptedAlertService* scripted = service.get();
    AlertService::setInstance(std::move(service));
    return scripted;
}

inline ScriptedFileDialogService* installScriptedDialogs()
{
    auto service = std::make_unique<ScriptedFileDialogService>();
    ScriptedFileDialogService* scripted = service.get();
    FileDialogService::setInstance(std::move(service));
    return scripted;
}

// Runs the main event loop until pred holds or the (generous) limit passes; returns pred().
inline bool runUntil(const std::function<bool()>& pred, int limitMs = 5000)
{
    QDeadlineTimer deadline(limitMs);
    while (!pred() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return pred();
}

// Runs what is queued on the main loop now (one or a few turns).
inline void drainEvents(int turns = 3)
{
    for (int i = 0; i < turns; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// A home folder of the test's own while it lives: the application-support folder (preference
// presets) is not shared with tests running in parallel.
class ScopedHome {
public:
    ScopedHome() : m_old(qgetenv("HOME")) { qputenv("HOME", m_dir.path().toLocal8Bit()); }
    ~ScopedHome() { qputenv("HOME", m_old); }
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
};

} // namespace zn::test
