/*
 * Keeps undo and redo as two stacks of closure groups, one group for a step. Registered actions go
 * to the innermost open group, and a group that closes with none open around it becomes the next
 * undo step. While a step runs, its registrations are diverted into a counter step that lands on
 * the opposite stack, which is how undo feeds redo and the reverse. Serial numbers travel with the
 * steps, so the saved state can be recognised when undo or redo returns to it. An application-wide
 * event filter and a queued end-of-turn call close the groups opened automatically.
 */
#include "Platform/ObjectGraph/UndoManager.h"

#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ObjectGraph/ObjectGraphLog.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

#include <algorithm>

namespace zn {

namespace detail {

// Watches the application's events: a user input event starts a new user action, so the group
// of the one before closes first.
class InputEventGroupCloser : public QObject {
public:
    static void add(UndoManager* manager)
    {
        // The filter is a child of the application object and dies with it. The QPointer then
        // turns null, so a manager made under a later application object installs a new filter.
        static QPointer<InputEventGroupCloser> installed;
        if (!installed && QCoreApplication::instance()) {
            installed = new InputEventGroupCloser(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(installed);
        }
        managers().push_back(manager);
    }
    static void remove(UndoManager* manager) { std::erase(managers(), manager); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (isUserInput(event->type())) {
            // Copied: closing a group posts a notification, whose observers may make managers.
            const std::vector<UndoManager*> open = managers();
            for (UndoManager* manager : open)
                manager->closeEventGroupBeforeInput();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    using QObject::QObject;
    static std::vector<UndoManager*>& managers()
    {
        static std::vector<UndoManager*> all; // main thread only
        return all;
    }
    static bool isUserInput(QEvent::Type type)
    {
        switch (type) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::InputMethod:
        case QEvent::TouchBegin:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
            return true;
        default:
            return false;
        }
    }
};

} // namespace detail

UndoManager::UndoManager() : m_alive(std::make_shared<bool>(true))
{
    // The filter's list belongs to the main thread, so a manager made elsewhere is not entered in
    // it.
    if (MainQueue::isMainThread())
        detail::InputEventGroupCloser::add(this);
}

UndoManager::~UndoManager()
{
    *m_alive = false;
    detail::InputEventGroupCloser::remove(this);
}

// The order of the tests matters: a running undo or redo takes the action before the open groups
// are looked at, so its counter actions neither open an event group nor clear the redo stack.
void UndoManager::registerUndo(std::function<void()> action, const void* target)
{
    if (!isUndoRegistrationEnabled() || !action)
        return;
    if (m_collecting) {
        m_collecting->actions.push_back({std::move(action), target});
        return;
    }
    if (m_open.empty()) {
        if (!m_groupsByEvent) {
            qCWarning(lcObjectGraph) << "undo registered outside a group while grouping by event is off; ignored";
            return;
        }
        openEventGroup();
    }
    // A new change branches off the history. The redo steps were recorded against the state before
    // it and would no longer fit.
    m_redo.clear();
    m_open.back().actions.push_back({std::move(action), target});
}

void UndoManager::openEventGroup()
{
    m_eventGroupOpen = true;
    m_open.push_back(newGroup());
    // The queued call can outlive the manager. It holds the flag weakly and touches the manager
    // only if the flag still exists and is true.
    std::weak_ptr<bool> alive = m_alive;
    mainQueue().nextTurn([this, alive] {
        if (auto a = alive.lock(); a && *a)
            closeEventGroup();
    });
}

void UndoManager::beginUndoGrouping()
{
    // The turn's own group comes first; an explicit group nests in it, so one user action
    // stays one step however its code groups its changes.
    if (m_open.empty() && m_groupsByEvent)
        openEventGroup();
    m_open.push_back(newGroup());
}

// By the end of the turn the group may already have been closed by an input event or by undo().
// The cleared flag then makes this call do nothing.
void UndoManager::closeEventGroup()
{
    if (!m_eventGroupOpen)
        return;
    if (m_open.size() != 1) {
        qCWarning(lcObjectGraph) << "an undo group was left open at the end of the event";
        return;
    }
    endUndoGrouping();
}

void UndoManager::closeEventGroupBeforeInput()
{
    // A group the code opened itself (a drag from press to release) stays open across events.
    if (m_eventGroupOpen && m_open.size() == 1)
        endUndoGrouping();
}

void UndoManager::endUndoGrouping()
{
    Q_ASSERT_X(!m_open.empty(), "UndoManager::endUndoGrouping", "no open group");
    if (m_open.empty())
        return;
    // Moved out before the pop, which destroys the element. The parent, if there is one, is then
    // the last element.
    Group group = std::move(m_open.back());
    m_open.pop_back();
    if (m_open.empty())
        m_eventGroupOpen = false;
    if (!m_open.empty()) {
        // A nested group runs as part of its parent: splicing keeps the reverse order intact.
        Group& parent = m_open.back();
        // With a in the parent and b, c in the nested group, the parent ends up as a, b, c and is
        // undone as c, b, a.
        for (Action& a : group.actions)
            parent.actions.push_back(std::move(a));
        if (parent.name.isEmpty())
            parent.name = group.name;
        return;
    }
    if (group.actions.empty())
        return; // an empty group is no step
    m_undo.push_back(std::move(group));
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kUndoManagerDidCloseUndoGroupNotification), this);
}

bool UndoManager::canUndo() const
{
    if (!m_undo.empty())
        return true;
    // Changes still in the event group count as undoable, because undo() closes that group into a
    // step first.
    return m_open.size() == 1 && m_eventGroupOpen && !m_open.front().actions.empty();
}

void UndoManager::undo()
{
    if (m_held > 0) {
        qCWarning(lcObjectGraph) << "undo refused while changes are being applied";
        return;
    }
    // The event group holds the newest changes. Closing it here makes them the step that is
    // undone, instead of the older one below.
    if (m_open.size() == 1 && m_eventGroupOpen)
        endUndoGrouping();
    if (!m_open.empty()) {
        qCWarning(lcObjectGraph) << "undo refused while a group is open";
        return;
    }
    // The running flags also stop an action from starting a second undo inside the first, which
    // would replace the step being collected.
    if (m_undo.empty() || m_undoing || m_redoing)
        return;
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kUndoManagerWillUndoChangeNotification), this);
    run(m_undo, true);
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kUndoManagerDidUndoChangeNotification), this);
}

void UndoManager::redo()
{
    if (m_held > 0) {
        qCWarning(lcObjectGraph) << "redo refused while changes are being applied";
        return;
    }
    if (m_open.size() == 1 && m_eventGroupOpen)
        endUndoGrouping();
    if (!m_open.empty() || m_redo.empty() || m_undoing || m_redoing)
        return;
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kUndoManagerWillRedoChangeNotification), this);
    run(m_redo, false);
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kUndoManagerDidRedoChangeNotification), this);
}

void UndoManager::run(std::vector<Group>& from, bool undoing)
{
    // The step is taken off its stack before it runs, so actions that change the stacks do not
    // disturb the loop below.
    Group step = std::move(from.back());
    from.pop_back();
    Group counter;
    counter.name = step.name;
    // Keeping the number makes states comparable. With steps 2 and 3, undoing 3 leaves 2 on top
    // and stateSerial() gives 2; redoing puts 3 back and gives 3 again.
    counter.serial = step.serial;
    m_collecting = &counter;
    (undoing ? m_undoing : m_redoing) = true;
    for (auto it = step.actions.rbegin(); it != step.actions.rend(); ++it)
        it->fn();
    (undoing ? m_undoing : m_redoing) = false;
    m_collecting = nullptr;
    // If the actions registered nothing, for instance with registration disabled, no counter step
    // is made and this step is gone from both stacks.
    if (!counter.actions.empty())
        (undoing ? m_redo : m_undo).push_back(std::move(counter));
}

void UndoManager::enableUndoRegistration()
{
    Q_ASSERT_X(m_disabled > 0, "UndoManager::enableUndoRegistration", "not disabled");
    if (m_disabled > 0)
        --m_disabled;
}

void UndoManager::releaseUndo()
{
    Q_ASSERT_X(m_held > 0, "UndoManager::releaseUndo", "not held");
    if (m_held > 0)
        --m_held;
}

void UndoManager::setActionName(const QString& name)
{
    // Among open groups the outermost is named, since the nested ones are merged into it and their
    // names merely fill an empty one.
    if (m_collecting)
        m_collecting->name = name;
    else if (!m_open.empty())
        m_open.front().name = name;
    else if (!m_undo.empty())
        m_undo.back().name = name;
}

void UndoManager::nameOpenStepUnlessNamed(const QString& name)
{
    // Unlike setActionName, this does not fall back to the last finished step, whose name belongs
    // to an earlier action.
    Group* step = m_collecting ? m_collecting : m_open.empty() ? nullptr : &m_open.front();
    if (step && step->name.isEmpty())
        step->name = name;
}

QString UndoManager::undoActionName() const
{
    if (m_open.size() == 1 && m_eventGroupOpen && !m_open.front().actions.empty())
        return m_open.front().name;
    return m_undo.empty() ? QString() : m_undo.back().name;
}

QString UndoManager::redoActionName() const
{
    return m_redo.empty() ? QString() : m_redo.back().name;
}

quint64 UndoManager::stateSerial() const
{
    // Actions at any depth mean the state has moved on. The outermost group's number is used
    // because that group becomes the step, so closing it does not change the result.
    for (const Group& g : m_open)
        if (!g.actions.empty())
            return m_open.front().serial;
    return m_undo.empty() ? m_bottomSerial : m_undo.back().serial;
}

void UndoManager::rebaseSavedState(bool wasAtSavedState)
{
    // A state whose step was dropped is never reached again: its number does not come back.
    if (wasAtSavedState)
        m_savedState = stateSerial();
}

void UndoManager::removeAllActions()
{
    // Read before the clearing below, which changes what stateSerial() returns.
    const bool wasAtSavedState = isAtSavedState();
    m_undo.clear();
    m_redo.clear();
    // From here the history starts afresh: nothing before can be reached.
    m_bottomSerial = ++m_lastSerial;
    // Open groups are emptied but not removed, since whoever opened them will still end them.
    // Fresh numbers keep them apart from the history that was dropped.
    for (Group& g : m_open) {
        g.actions.clear();
        g.serial = ++m_lastSerial;
    }
    // Zero matches no state, as the numbers start at 1. If the current state was the saved one,
    // rebaseSavedState marks it again under its new number.
    m_savedState = 0;
    rebaseSavedState(wasAtSavedState);
    m_endedBy.clear();
}

void UndoManager::endHistory(const QString& name)
{
    // Must come before the name is set, because removeAllActions clears it.
    removeAllActions();
    m_endedBy = name;
}

void UndoManager::removeAllActionsWithTarget(const void* target)
{
    const bool wasAtSavedState = isAtSavedState();
    auto prune = [target](std::vector<Group>& groups, bool dropEmpty) {
        for (Group& g : groups)
            std::erase_if(g.actions, [target](const Action& a) { return a.target == target; });
        if (dropEmpty)
            std::erase_if(groups, [](const Group& g) { return g.actions.empty(); });
    };
    prune(m_undo, true);
    prune(m_redo, true);
    // Emptied open groups stay, so that the pending endUndoGrouping calls still find their group.
    // A group left empty is discarded there.
    prune(m_open, false);
    rebaseSavedState(wasAtSavedState);
}

} // namespace zn
