/*
 * Walks the reviewed rows in list order, finds each one's line or marker by identifier in the
 * task's child context, and edits or deletes it there. The times come from the item's conformed
 * pair, settled before the task runs, so only a line's duration is calculated here. A row whose
 * object is not found is logged and passed over. A cancel or a failed delete makes the task return
 * false.
 */
#include "SubtitleFormats/Conforming/ZNConformResultApplyTask.h"

#include "Models/ZNFilmedLine.h"
#include "Models/ZNTimelineMarker.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "SubtitleFormats/Conforming/ZNConformLookup.h"
#include "SubtitleFormats/SubtitleFormatsLog.h"

#include <QCoreApplication>

namespace zn {

namespace {

// Anchoring needs no case of its own here: the item's conformed times already include it.
bool moves(ZNConformAction action)
{
    return action == ZNConformAction::Conform || action == ZNConformAction::AnchorIn ||
           action == ZNConformAction::AnchorOut;
}

} // namespace

bool ZNConformResultApplyTask::taskMain()
{
    updateMessage(QCoreApplication::translate("zn::ZNConformResultApplyTask", "Conforming..."));
    ObjectContext* context = childManagedObjectContext();
    if (!context)
        return false;
    context->setUndoActionName(QCoreApplication::translate("zn::ZNConformResultApplyTask", "Conform"));
    const ZNConformLookup lookup(*context);
    const std::size_t count = m_conformResultItems.size();
    std::size_t done = 0;
    for (const ZNConformResultItem& item : m_conformResultItems) {
        if (cancelled())
            break;
        const ZNConformAction action = item.selectedAction();
        ManagedObject* found = nullptr;
        if (item.marker()) {
            ZNTimelineMarker* marker = lookup.marker(item.lineIDView());
            found = marker;
            if (!marker)
                qCInfo(lcSubtitleFormats, "No marker found with Key = %s", qPrintable(item.lineID()));
            else if (moves(action))
                marker->setMarkingTime(item.conformedInTime());
        } else {
            ZNFilmedLine* line = lookup.line(item.lineIDView());
            found = line;
            if (!line) {
                qCInfo(lcSubtitleFormats, "No Filmed line found with UUID = %s", qPrintable(item.lineID()));
            } else if (moves(action)) {
                line->setStartTime(item.conformedInTime());
                // Conformed times 10.0 to 12.5 are written as start 10.0 and duration 2.5.
                line->setDuration(item.conformedOutTime() - item.conformedInTime());
            }
        }
        if (found && action == ZNConformAction::Drop) {
            ZNError error;
            if (!context->deleteObject(found, &error)) {
                // Nothing is handed back: a half-applied list would be worse than none.
                setLastError(error);
                return false;
            }
        }
        // Rows that were not found count too; with 5 rows, progress is reported at 2/5 and 4/5.
        ++done;
        if (done % 2 == 0)
            updateProgress(double(done) / double(count));
    }
    context->processPendingChanges();
    // Asked again after the loop, so a cancel during the last row also gives false.
    return !cancelled();
}

} // namespace zn
