#pragma once

#include "Platform/MainQueue.h"

#include <QPointer>

class QObject;

namespace zn {

// What a document offers the interface-state restore: the stored timeline zoom (through its
// transport), then the script outline's expanded and selected items (through its script editor).
class ZNUIStateRestoreTarget {
public:
    virtual ~ZNUIStateRestoreTarget() = default;
    virtual void restoreTimelineScale() = 0;
    virtual void restoreScriptExpansionStatus() = 0;
    virtual void restoreScriptSelectionStatus() = 0;
};

// Restores a document's interface state once its window has loaded. Refers to at most one
// document, weakly: a restore for a document that has gone does nothing. Main thread only.
class ZNUIStateRestoreHelper {
public:
    static ZNUIStateRestoreHelper& sharedHelper();

    // document must also be a ZNUIStateRestoreTarget.
    void beginRestoreUIForDocument(QObject* document);
    void restoreUIState();
    void restoreTimeline();

    QObject* document() const { return m_document; }
    void setDocument(QObject* document) { m_document = document; }

    // The window-load step: beginRestoreUIForDocument on the next turn of the run loop.
    void scheduleRestoreForDocument(QObject* document);
    // The close step: cancels that pending call and forgets the document.
    void cancelRestoreForDocument(QObject* document);

private:
    ZNUIStateRestoreTarget* target() const;

    QPointer<QObject> m_document;
    QPointer<QObject> m_pendingDocument;
    CancelHandle m_pending;
};

} // namespace zn
