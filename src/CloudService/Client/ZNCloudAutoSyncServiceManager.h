#pragma once

#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"

#include <QMetaObject>
#include <QPointer>

#include <functional>

namespace zn {

class Document;
class UserDefaults;

inline constexpr const char* kZNCloudAutoSyncEnabledKey = "zn_cloud_autosync_enabled";
inline constexpr const char* kZNCloudAutoSyncIntervalKey = "zn_cloud_autosync_interval";

// One document's automatic synchronisation: while it is switched on, a silent synchronisation
// every interval (at least 20 s), skipped while one runs, while playback runs or while nobody is
// logged in; it stops for a project that is not in the cloud. Main thread.
class ZNCloudAutoSyncServiceManager {
public:
    struct Client {
        std::function<bool()> loggedIn;
        std::function<bool(const Document&)> synchronising;
        std::function<void(Document&)> startSilentSync;
        // A user notification.
        std::function<void(const QString& title, const QString& message)> notify;
    };

    ZNCloudAutoSyncServiceManager(UserDefaults& defaults, Client client);
    ~ZNCloudAutoSyncServiceManager();

    void startCloudAutoSyncServiceFor(Document& document);
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    double interval() const { return m_interval; }
    bool canSyncNow() const { return m_canSyncNow; }
    void setCanSyncNow(bool can) { m_canSyncNow = can; }
    bool isAttemptPending() const { return m_attempt.isPending(); }

    void reserveCloudAutoSync();
    // One attempt.
    void startCloudAutoSync();
    void syncUserDefaults();

private:
    double storedInterval() const;

    UserDefaults& m_defaults;
    Client m_client;
    QPointer<Document> m_document;
    bool m_enabled = false;
    double m_interval = 20.0;
    bool m_canSyncNow = true;
    DelayedCall m_attempt;
    QMetaObject::Connection m_defaultsObserver;
    // Playback of the document: no synchronisation while it plays.
    ScopedObserver m_playbackStarted;
    ScopedObserver m_playbackStopped;
};

} // namespace zn
