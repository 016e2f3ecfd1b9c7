/*
 * Restores a document's view state, either at once or later from the main queue. One shared helper
 * keeps a current document and a pending one; running a scheduled restore makes the pending one
 * current. A document that does not implement ZNUIStateRestoreTarget is accepted, but nothing is
 * restored for it.
 */
#include "Common/ViewUtilities/ZNUIStateRestoreHelper.h"

namespace zn {

ZNUIStateRestoreHelper& ZNUIStateRestoreHelper::sharedHelper()
{
    static ZNUIStateRestoreHelper helper;
    return helper;
}

ZNUIStateRestoreTarget* ZNUIStateRestoreHelper::target() const
{
    return dynamic_cast<ZNUIStateRestoreTarget*>(m_document.data());
}

void ZNUIStateRestoreHelper::beginRestoreUIForDocument(QObject* document)
{
    m_document = document;
    restoreUIState();
}

void ZNUIStateRestoreHelper::restoreUIState()
{
    restoreTimeline();
    if (ZNUIStateRestoreTarget* t = target()) {
        // Expansion goes first, so the selection is restored into a tree whose nodes are already
        // open.
        t->restoreScriptExpansionStatus();
        t->restoreScriptSelectionStatus();
    }
}

void ZNUIStateRestoreHelper::restoreTimeline()
{
    if (ZNUIStateRestoreTarget* t = target())
        t->restoreTimelineScale();
}

void ZNUIStateRestoreHelper::scheduleRestoreForDocument(QObject* document)
{
    m_pending.cancel();
    m_pendingDocument = document;
    // The document may be deleted before the block runs; the guard is then null and the block does
    // nothing.
    QPointer<QObject> guard(document);
    m_pending = mainQueue().after(0, [this, guard] {
        if (guard)
            beginRestoreUIForDocument(guard);
    });
}

void ZNUIStateRestoreHelper::cancelRestoreForDocument(QObject* document)
{
    // A restore pending for another document is left in place.
    if (m_pendingDocument == document) {
        m_pending.cancel();
        m_pendingDocument = nullptr;
    }
    if (m_document == document)
        m_document = nullptr;
}

} // namespace zn
