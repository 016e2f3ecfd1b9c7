#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

namespace zn {

// A notice to the user that asks nothing and blocks nothing (a synchronisation began or ended).
struct UserNotification {
    QString title;
    QString message;
};

// The desktop's notifications. Until the application installs the desktop's own, notices only
// reach the log; tests install a RecordingNotificationService.
class NotificationService {
public:
    virtual ~NotificationService() = default;
    virtual void deliver(const UserNotification& notification) = 0;
    // As deliver; undelivered runs when the notice reached nobody (it is only logged), so that
    // the caller can show it where the user looks.
    virtual void deliverOrElse(const UserNotification& notification, std::function<void()> undelivered)
    {
        Q_UNUSED(undelivered)
        deliver(notification);
    }

    static NotificationService& instance();
    // Takes ownership; the previous service is destroyed.
    static void setInstance(std::unique_ptr<NotificationService> service);
};

class LoggedNotificationService final : public NotificationService {
public:
    void deliver(const UserNotification& notification) override;
    void deliverOrElse(const UserNotification& notification, std::function<void()> undelivered) override;
};

// Keeps every notice delivered, in order.
class RecordingNotificationService final : public NotificationService {
public:
    void deliver(const UserNotification& notification) override { m_delivered.push_back(notification); }
    const std::vector<UserNotification>& delivered() const { return m_delivered; }
    void clear() { m_delivered.clear(); }

private:
    std::vector<UserNotification> m_delivered;
};

} // namespace zn
