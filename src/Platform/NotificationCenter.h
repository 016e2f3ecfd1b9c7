#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class QObject;

namespace zn {

struct Notification {
    QString name;
    const void* sender = nullptr;
    QVariantMap userInfo;
};

using ObserverToken = quint64;

// Named notifications with a sender and a user-info map. Observers run on the main thread, in
// the order they were added; a post from another thread is delivered there later.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // An empty name observes every name; a null sender observes every sender. With an owner,
    // the observer goes away with it.
    ObserverToken addObserver(const QString& name, const void* sender, Handler handler, QObject* owner = nullptr);
    void removeObserver(ObserverToken token);

    void post(const QString& name, const void* sender = nullptr, const QVariantMap& userInfo = {});
    void post(const Notification& notification);

private:
    struct Entry;
    void deliver(const Notification& notification);

    std::mutex m_mutex; // guards m_entries and m_nextToken
    // By token, which grows with each observer added: delivered in the order observed, and
    // one removed among thousands goes without moving the others.
    std::map<ObserverToken, std::shared_ptr<Entry>> m_entries;
    ObserverToken m_nextToken = 1;
};

// Removes its observer when destroyed.
class ScopedObserver {
public:
    ScopedObserver() = default;
    explicit ScopedObserver(ObserverToken token, NotificationCenter* center = &NotificationCenter::defaultCenter())
        : m_token(token), m_center(center)
    {
    }
    ScopedObserver(ScopedObserver&& other) noexcept { *this = std::move(other); }
    ScopedObserver& operator=(ScopedObserver&& other) noexcept;
    ~ScopedObserver() { reset(); }
    void reset();

private:
    ObserverToken m_token = 0;
    NotificationCenter* m_center = nullptr;
};

} // namespace zn
