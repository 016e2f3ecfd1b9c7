#pragma once

#include "Platform/NotificationService.h"

#include <QDBusConnection>
#include <QString>

namespace zn {

// Notices through the desktop's notification server (org.freedesktop.Notifications on the
// session bus). The call never waits: without a server, or when it refuses, the notice goes to
// the log instead.
class DesktopNotificationService final : public NotificationService {
public:
    explicit DesktopNotificationService(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                                        QString applicationName = QStringLiteral("Zarnel"));
    void deliver(const UserNotification& notification) override;
    // undelivered runs (later, for a refusal) when no server took the notice.
    void deliverOrElse(const UserNotification& notification, std::function<void()> undelivered) override;

private:
    QDBusConnection m_bus;
    QString m_applicationName;
};

} // namespace zn
