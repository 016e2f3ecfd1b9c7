/*
 * Keeps a repeating timer going for one document, where an attempt either starts a silent
 * synchronisation or logs why it did not, and then books its successor. Binding a document reads
 * the settings and subscribes to setting changes and to the playback notifications. After that the
 * timer, the settings signal and the observers work on the shared switch, interval and playback
 * flag. An attempt that finds the switch off, or no cloud project, books nothing, so the loop
 * rests until something reserves again.
 */
#include "CloudService/Client/ZNCloudAutoSyncServiceManager.h"

#include "CloudService/CloudServiceLog.h"
#include "Document/Document.h"
#include "Models/ZNProject.h"
#include "Platform/UserDefaults.h"
#include "Playback/ZNPlaybackNotifications.h"

#include <QCoreApplication>

#include <algorithm>

namespace zn {

ZNCloudAutoSyncServiceManager::ZNCloudAutoSyncServiceManager(UserDefaults& defaults, Client client)
    : m_defaults(defaults), m_client(std::move(client))
{
}

ZNCloudAutoSyncServiceManager::~ZNCloudAutoSyncServiceManager()
{
    // The lambda captures this, but its context object is the defaults, so the connection would
    // not end with this manager by itself.
    QObject::disconnect(m_defaultsObserver);
}

double ZNCloudAutoSyncServiceManager::storedInterval() const
{
    // A stored 5 gives 20 and a stored 90 stays 90; zero and negative values also give 20, so the
    // timer cannot spin.
    return std::max(m_defaults.doubleForKey(QString::fromLatin1(kZNCloudAutoSyncIntervalKey)), 20.0);
}

void ZNCloudAutoSyncServiceManager::startCloudAutoSyncServiceFor(Document& document)
{
    m_document = &document;
    m_attempt.cancel();
    // Read before setEnabled, which may book an attempt with m_interval.
    m_interval = storedInterval();
    setEnabled(m_defaults.boolForKey(QString::fromLatin1(kZNCloudAutoSyncEnabledKey)));
    // Without this, binding a second document would leave two connections answering the same
    // change.
    QObject::disconnect(m_defaultsObserver);
    m_defaultsObserver =
        QObject::connect(&m_defaults, &UserDefaults::valueChanged, &m_defaults, [this](const QString& key) {
            if (key == QLatin1String(kZNCloudAutoSyncIntervalKey) || key == QLatin1String(kZNCloudAutoSyncEnabledKey))
                syncUserDefaults();
        });
    NotificationCenter& center = NotificationCenter::defaultCenter();
    m_playbackStarted = ScopedObserver(
        center.addObserver(QString::fromLatin1(kZNTimelinePlayerDidStartPlaybackNotification),
                           document.notificationObject(), [this](const Notification&) { setCanSyncNow(false); }));
    m_playbackStopped = ScopedObserver(
        center.addObserver(QString::fromLatin1(kZNTimelinePlayerDidStopPlaybackNotification),
                           document.notificationObject(), [this](const Notification&) { setCanSyncNow(true); }));
    m_canSyncNow = true;
    reserveCloudAutoSync();
}

void ZNCloudAutoSyncServiceManager::setEnabled(bool enabled)
{
    m_enabled = enabled;
    if (enabled)
        reserveCloudAutoSync();
    else
        m_attempt.cancel();
}

void ZNCloudAutoSyncServiceManager::reserveCloudAutoSync()
{
    m_attempt.schedule(m_interval, [this] { startCloudAutoSync(); });
}

void ZNCloudAutoSyncServiceManager::syncUserDefaults()
{
    const double interval = storedInterval();
    // The floored values are compared: a change from 5 to 10 is 20 both times and leaves the
    // running timer alone.
    if (interval != m_interval) {
        m_interval = interval;
        reserveCloudAutoSync();
    }
    const bool enabled = m_defaults.boolForKey(QString::fromLatin1(kZNCloudAutoSyncEnabledKey));
    if (enabled != m_enabled)
        setEnabled(enabled);
}

void ZNCloudAutoSyncServiceManager::startCloudAutoSync()
{
    m_attempt.cancel();
    ZNProject* project = m_document ? m_document->project() : nullptr;
    // These cases return without reserving; the branches below all reach the reservation at the
    // end and are tried again.
    if (!m_enabled || !project || project->cloudUUID().value_or(QString()).isEmpty()) {
        qCInfo(lcCloudService, "+++++ Cloud sync disabled or not a colud project");
        return;
    }
    if (m_client.synchronising && m_client.synchronising(*m_document)) {
        qCInfo(lcCloudService, "+++++ Currently synchroinsing. Skipping...");
    } else if (!m_canSyncNow) {
        qCInfo(lcCloudService, "+++++ Cannot sync now...");
    } else if (!m_client.loggedIn || !m_client.loggedIn()) {
        qCInfo(lcCloudService, "+++++ Not logged in yet...");
        if (m_client.notify)
            m_client.notify(QCoreApplication::translate("ZNCloudService", "Cloud sync failed"),
                            QCoreApplication::translate("ZNCloudService", "Not logged in yet."));
    } else {
        qCInfo(lcCloudService, "+++++ Starting a silent cloud sync operation now...");
        if (m_client.startSilentSync)
            m_client.startSilentSync(*m_document);
    }
    reserveCloudAutoSync();
}

} // namespace zn
