#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace zn {

inline constexpr const char* kUndoManagerDidUndoChangeNotification = "UndoManagerDidUndoChangeNotification";
inline constexpr const char* kUndoManagerDidRedoChangeNotification = "UndoManagerDidRedoChangeNotification";
// Posted just before an undo or redo runs (not when it is refused or there is nothing to run).
inline constexpr const char* kUndoManagerWillUndoChangeNotification = "UndoManagerWillUndoChangeNotification";
inline constexpr const char* kUndoManagerWillRedoChangeNotification = "UndoManagerWillRedoChangeNotification";
inline constexpr const char* kUndoManagerDidCloseUndoGroupNotification = "UndoManagerDidCloseUndoGroupNotification";

namespace detail {
class InputEventGroupCloser;
}

// Undo and redo stacks of closures. Registrations made while an undo runs form the redo step,
// those made while a redo runs form the next undo step. With groupsByEvent (the default), the
// first registration of a turn of the main event loop opens a group that closes when the turn
// ends, or earlier when the next user input event (a key, a click) comes in: everything one
// user action changes is one step, and input events handled in one turn (keys typed while the
// main thread was busy) stay steps of their own. Main thread only.
class UndoManager {
public:
    UndoManager();
    virtual ~UndoManager();
    UndoManager(const UndoManager&) = delete;
    UndoManager& operator=(const UndoManager&) = delete;

    // target lets removeAllActionsWithTarget drop the actions of an object that goes away.
    void registerUndo(std::function<void()> action, const void* target = nullptr);

    void beginUndoGrouping();
    void endUndoGrouping();
    int groupingLevel() const { return static_cast<int>(m_open.size()); }
    bool groupsByEvent() const { return m_groupsByEvent; }
    void setGroupsByEvent(bool on) { m_groupsByEvent = on; }

    // Closes the event group first when it is the only open group; refused (with a warning)
    // while a group opened by the caller is still open.
    virtual void undo();
    virtual void redo();
    bool canUndo() const;
    bool canRedo() const { return !m_redo.empty(); }
    bool isUndoing() const { return m_undoing; }
    bool isRedoing() const { return m_redoing; }

    // Counted: registration resumes after as many enables as disables.
    void disableUndoRegistration() { ++m_disabled; }
    void enableUndoRegistration();
    bool isUndoRegistrationEnabled() const { return m_disabled == 0; }
    // Counted. While held, undo and redo are refused with a warning and every step stays where
    // it is: for changes an undo must not cut into, such as a task's being applied.
    void holdUndo() { ++m_held; }
    void releaseUndo();

    // Names the open group, or the last undo step when none is open.
    void setActionName(const QString& name);
    // Names the step being recorded (the open group, or an undo's or redo's step) unless what
    // ran inside named it; nothing when no step is being recorded.
    void nameOpenStepUnlessNamed(const QString& name);
    QString undoActionName() const;
    QString redoActionName() const;

    void removeAllActions();
    // For a change that cannot be undone (an import): the steps before it go, since undoing them
    // would no longer lead to a state the project had. Until the next removeAllActions,
    // historyEndedBy names that change whenever nothing is left to undo.
    void endHistory(const QString& name);
    QString historyEndedBy() const { return m_endedBy; }
    void removeAllActionsWithTarget(const void* target);
    // For a change made while registration was off: what redo would bring back no longer
    // follows from the project as it is.
    void removeAllRedoActions() { m_redo.clear(); }

    // The state the steps have led to is the saved one: undo and redo leave it and come back to
    // it, a new step after undoing past it leaves it for good, and so does dropping the steps
    // that lead back to it.
    void markSavedState() { m_savedState = stateSerial(); }
    bool isAtSavedState() const { return m_savedState == stateSerial(); }
    // The state the steps have led to, as a number: the same again once undo or redo come back to it.
    quint64 stateSerial() const;

private:
    struct Action {
        std::function<void()> fn;
        const void* target = nullptr;
    };
    struct Group {
        std::vector<Action> actions;
        QString name;
        // The state the step leads to; its counterpart (what undoing or redoing it records)
        // leads back to the same state and keeps the number.
        quint64 serial = 0;
    };
    friend class detail::InputEventGroupCloser;
    void run(std::vector<Group>& from, bool undoing);
    void openEventGroup();
    void closeEventGroup();
    void closeEventGroupBeforeInput();
    Group newGroup() { return Group{{}, {}, ++m_lastSerial}; }
    // After steps were dropped: the saved state, when it was the current one, stays so.
    void rebaseSavedState(bool wasAtSavedState);

    std::vector<Group> m_undo;
    std::vector<Group> m_redo;
    std::vector<Group> m_open; // innermost last
    QString m_endedBy;
    quint64 m_lastSerial = 1;
    quint64 m_bottomSerial = 1; // the state before the oldest step kept
    quint64 m_savedState = 1; // 0: no longer reachable
    Group* m_collecting = nullptr; // the step being recorded by a running undo or redo
    bool m_groupsByEvent = true;
    bool m_eventGroupOpen = false;
    bool m_undoing = false;
    bool m_redoing = false;
    int m_disabled = 0;
    int m_held = 0;
    std::shared_ptr<bool> m_alive; // lets a queued end-of-turn close see that we are gone
};

} // namespace zn
