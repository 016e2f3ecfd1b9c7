/*
 * Sends notices to the desktop's notification server over D-Bus without waiting for the answer. A
 * missing bus is found at once, a refusal only when the reply arrives; both end in the log and in
 * the caller's callback. The reply handler holds all it needs itself, so it does not depend on the
 * service still existing.
 */
#include "Platform/Notifications/DesktopNotificationService.h"

#include "Platform/PlatformLog.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace zn {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

void logNotice(const UserNotification& notification, const QString& why)
{
    qCInfo(lcPlatform).noquote() << "Notification (" + why + "):" << notification.title << "-" << notification.message;
}

} // namespace

DesktopNotificationService::DesktopNotificationService(const QDBusConnection& bus, QString applicationName)
    : m_bus(bus), m_applicationName(std::move(applicationName))
{
}

void DesktopNotificationService::deliver(const UserNotification& notification)
{
    // An empty function tests false, so a failure is then only logged.
    deliverOrElse(notification, {});
}

void DesktopNotificationService::deliverOrElse(const UserNotification& notification, std::function<void()> undelivered)
{
    if (!m_bus.isConnected()) {
        logNotice(notification, QStringLiteral("no session bus"));
        if (undelivered)
            undelivered();
        return;
    }
    // The argument types form the D-Bus signature: 0u must stay unsigned and -1 signed, or the
    // call would not match the server's method. The service and interface share one name, hence
    // kService twice.
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (-1: the server's)
    call << m_applicationName << 0u << QString() << notification.title << notification.message << QStringList()
         << QVariantMap() << -1;
    // The watcher has no parent and frees itself once the reply has been handled.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                     [notification, undelivered = std::move(undelivered)](QDBusPendingCallWatcher* done) {
                         // An answer that does not carry the expected uint also counts as an
                         // error.
                         const QDBusPendingReply<uint> reply = *done;
                         if (reply.isError()) {
                             logNotice(notification, reply.error().message());
                             if (undelivered)
                                 undelivered();
                         }
                         // Deleted later because this runs inside the watcher's own signal.
                         done->deleteLater();
                     });
}

} // namespace zn
