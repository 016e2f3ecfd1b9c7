/*
 * Holds the one notification service of the process and provides the variant that only logs. The
 * slot starts with that logger and returns to it when given null, so instance() can dereference it
 * without a check.
 */
#include "Platform/NotificationService.h"

#include "Platform/PlatformLog.h"

namespace zn {

namespace {

std::unique_ptr<NotificationService>& notificationSlot()
{
    static std::unique_ptr<NotificationService> service = std::make_unique<LoggedNotificationService>();
    return service;
}

} // namespace

NotificationService& NotificationService::instance()
{
    return *notificationSlot();
}

void NotificationService::setInstance(std::unique_ptr<NotificationService> service)
{
    notificationSlot() = service ? std::move(service) : std::make_unique<LoggedNotificationService>();
}

void LoggedNotificationService::deliver(const UserNotification& notification)
{
    qCInfo(lcPlatform).noquote() << "Notification:" << notification.title << "-" << notification.message;
}

void LoggedNotificationService::deliverOrElse(const UserNotification& notification, std::function<void()> undelivered)
{
    // A logged notice counts as undelivered, so the callback runs every time, before this returns.
    deliver(notification);
    if (undelivered)
        undelivered();
}

} // namespace zn
