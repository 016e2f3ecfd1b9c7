#pragma once

#include <functional>

namespace zn {

class ObjectContext;
struct ObjectChanges;
class ZNProject;

// The bookkeeping the cloud synchronisation relies on: every object changed or inserted in the
// document's main context is marked modified after the last synchronisation, and the project's
// local version rises once between two synchronisations. Main thread.
class ZNChangeTracker {
public:
    // project answers the document's project (null before it is found).
    ZNChangeTracker(ObjectContext& context, std::function<ZNProject*()> project);

    // One objects-did-change notification of the main context, or null for none.
    void managedObjectContextDidChange(const ObjectChanges* changes);
    // Every save of the main context ends a synchronisation; reloadTimelines runs first when
    // one was under way.
    void managedObjectContextDidSave(const std::function<void()>& reloadTimelines);

    bool syncronising() const { return m_syncronising; }
    void setSyncronising(bool syncronising);
    // While the save stores the view state (play head, zoom, selection) and derived values:
    // those changes are neither marked nor counted as a new local version.
    void setStoringViewState(bool storing) { m_storingViewState = storing; }
    // Clears every modification mark without announcing it; only while synchronising.
    void resetLocalModificationFlags();

private:
    ObjectContext& m_context;
    std::function<ZNProject*()> m_project;
    bool m_syncronising = false;
    bool m_storingViewState = false;
};

} // namespace zn
