/*
 * Checks a document's script lines in a background task and, when some need repair, hands them to
 * a second task that fixes them. The findings pass between the two through m_fixItemList, and the
 * fixing starts by itself on a later turn of the main queue. Both outcomes are shown through the
 * document's sheets, and a successful fix also posts notifications. The document or the validator
 * may be gone when a callback runs, so each callback checks what it uses first.
 */
#include "Document/ZNProjectValidator.h"

#include "Document/Document.h"
#include "Document/DocumentLog.h"
#include "Document/ZNDocumentSheets.h"
#include "Document/ZNProjectFixingTask.h"
#include "Document/ZNProjectValidationTask.h"
#include "Models/ZNModelNotifications.h"
#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"

namespace zn {

namespace {

// A task cancelled by the user carries no error and shows nothing.
void presentError(Document* document, const ZNError& error)
{
    if (document && !error.isNull())
        document->sheets().showAlertMessageInformativeMessage(error.message, QString());
}

} // namespace

ZNProjectValidator::ZNProjectValidator(Document* document) : m_document(document)
{
}

void ZNProjectValidator::startValidation()
{
    if (!m_document)
        return;
    auto task = std::make_shared<ZNProjectValidationTask>(m_document.data());
    // A shared pointer captured in the task's own completion block would keep the task alive in a
    // cycle.
    std::weak_ptr<ZNProjectValidationTask> weakTask = task;
    QPointer<Document> document = m_document;
    // Expires along with m_alive, which tells the blocks whether "this" can still be used.
    std::weak_ptr<bool> alive = m_alive;
    task->setCompletionBlock([this, alive, document, weakTask](bool success, const ZNError& error) {
        std::shared_ptr<ZNProjectValidationTask> finished = weakTask.lock();
        if (!document || alive.expired())
            return;
        if (!success || !finished) {
            presentError(document, error);
            return;
        }
        QStringList descriptions;
        for (const ZNProjectFixItem& item : finished->fixItems())
            descriptions << item.description();
        qCInfo(lcDocument).noquote() << descriptions.join(QLatin1Char('\n'));
        qCInfo(lcDocument).noquote() << QStringLiteral("%1 line invalid").arg(finished->fixItems().size());
        if (finished->fixItems().empty()) {
            // Waits for the next turn, so the sheet opens after this completion block has
            // returned.
            mainQueue().nextTurn([document] {
                if (document)
                    // Good news: informational, not the critical alert errors use.
                    document->sheets().showMessageInformativeMessage(QStringLiteral("All script lines are valid."),
                                                                     QString());
            });
            return;
        }
        // Copied, because the task that owns the list may not outlive this block.
        m_fixItemList = finished->fixItems();
        // The document and the validator can both disappear before the next turn, so they are
        // checked again there.
        mainQueue().nextTurn([this, alive, document] {
            if (document && !alive.expired())
                startFixing();
        });
    });
    task->start();
}

void ZNProjectValidator::startFixing()
{
    if (!m_document)
        return;
    auto task = std::make_shared<ZNProjectFixingTask>(m_document.data());
    // The list is already in the order the fixing task is given it in: validation sorts by start
    // time, then language.
    task->setSortedFixItems(m_fixItemList);
    // Taken by value, so the block needs no access to the validator and no check that it still
    // exists. It counts the items handed over, one per line.
    const size_t count = m_fixItemList.size();
    QPointer<Document> document = m_document;
    task->setCompletionBlock([document, count](bool success, const ZNError& error) {
        if (!document)
            return;
        if (!success) {
            presentError(document, error);
            return;
        }
        document->sheets().showMessageInformativeMessage(QStringLiteral("Invalid script lines fixed"),
                                                         QStringLiteral("%1 lines fixed,").arg(count));
        // Posted only after success, with the document's notification object as sender.
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNRefreshUserInterfaceNotification),
                                                 document->notificationObject());
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNVideoOverlayShouldForceReloadNotification),
                                                 document->notificationObject());
    });
    task->start();
}

} // namespace zn
