/*
 * Passes named notifications from posters to observers, running handlers on the main thread. A
 * post made there delivers before it returns; from another thread a copy is queued to the main
 * queue first. The mutex guards the observer map only while it is read or changed, never while a
 * handler runs.
 */
#include "Platform/NotificationCenter.h"

#include "Platform/MainQueue.h"

#include <QObject>
#include <QPointer>

namespace zn {

struct NotificationCenter::Entry {
    ObserverToken token = 0;
    QString name;
    const void* sender = nullptr;
    Handler handler;
    bool hasOwner = false;
    QPointer<QObject> owner;
    std::atomic_bool removed = false;
};

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

ObserverToken NotificationCenter::addObserver(const QString& name, const void* sender, Handler handler, QObject* owner)
{
    auto entry = std::make_shared<Entry>();
    entry->name = name;
    entry->sender = sender;
    entry->handler = std::move(handler);
    entry->hasOwner = owner != nullptr;
    entry->owner = owner;
    ObserverToken token;
    {
        std::lock_guard lock(m_mutex);
        token = m_nextToken++;
        entry->token = token;
        // Tokens grow, so each new entry belongs at the end and the hint spares the search.
        m_entries.emplace_hint(m_entries.end(), token, entry);
    }
    // If the observer was removed earlier by its token, this later call finds nothing and does no
    // harm.
    if (owner)
        QObject::connect(owner, &QObject::destroyed, [this, token] { removeObserver(token); });
    return token;
}

void NotificationCenter::removeObserver(ObserverToken token)
{
    std::lock_guard lock(m_mutex);
    if (const auto it = m_entries.find(token); it != m_entries.end()) {
        // A delivery under way may hold this entry in its own list, where erasing it from the map
        // would not show.
        it->second->removed = true;
        m_entries.erase(it);
    }
}

void NotificationCenter::post(const QString& name, const void* sender, const QVariantMap& userInfo)
{
    post(Notification{name, sender, userInfo});
}

void NotificationCenter::post(const Notification& notification)
{
    if (MainQueue::isMainThread())
        deliver(notification);
    else
        mainQueue().post([this, notification] { deliver(notification); });
}

void NotificationCenter::deliver(const Notification& notification)
{
    // Shared pointers keep an entry and its handler alive even when the handler removes itself.
    // The handlers run after the lock is released, since the mutex is not recursive and
    // addObserver or removeObserver called from one would deadlock.
    std::vector<std::shared_ptr<Entry>> matching;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [token, e] : m_entries) {
            if ((e->name.isEmpty() || e->name == notification.name) && (!e->sender || e->sender == notification.sender))
                matching.push_back(e);
        }
    }
    // Handlers may add or remove observers; one removed by an earlier handler is skipped.
    for (const auto& e : matching) {
        // hasOwner tells an observer whose owner is gone from one that never had an owner; the
        // null pointer alone looks the same for both.
        if (e->removed || (e->hasOwner && !e->owner))
            continue;
        e->handler(notification);
    }
}

ScopedObserver& ScopedObserver::operator=(ScopedObserver&& other) noexcept
{
    if (this != &other) {
        reset();
        m_token = other.m_token;
        m_center = other.m_center;
        // The moved-from observer must forget the token, or its destructor would remove the
        // observer now held here.
        other.m_token = 0;
    }
    return *this;
}

void ScopedObserver::reset()
{
    // Tokens start at 1, so 0 means nothing is held and a second reset does nothing.
    if (m_token && m_center)
        m_center->removeObserver(m_token);
    m_token = 0;
}

} // namespace zn
