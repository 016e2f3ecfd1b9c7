/*
 * Writes a report in several formats, one save panel at a time. The state shared by the steps sits
 * in one Chain, which the pending callbacks keep alive through a shared pointer. next takes a
 * format off the list, asks for a path and hands it to the writer, whose completion schedules next
 * again or raises the alert. Once no callback is left holding the chain, it is freed.
 */
#include "Reports/ZNReportFormatChain.h"

#include "Document/Document.h"
#include "Document/ZNDocumentSheets.h"
#include "Models/ZNModelNotifications.h"
#include "Platform/AlertService.h"
#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QWidget>

#include <memory>

namespace zn {

namespace {

// Both pointers turn null when their object is destroyed. A lost window stops the chain, while a
// lost document costs just the project name and the failure alert.
struct Chain {
    QPointer<QWidget> window;
    QPointer<Document> document;
    QString namePrefix;
    QStringList formats;
    ZNReportFormatChain::Writer write;
};

void next(const std::shared_ptr<Chain>& chain)
{
    if (chain->formats.isEmpty() || !chain->window)
        return;
    // Taken off before the panel opens, so the list holds what is still to come: csv and pdf leave
    // pdf after the first call.
    const QString format = chain->formats.takeFirst();
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNVideoShouldPauseNotification), chain->window);
    SavePanelRequest request;
    request.title = QStringLiteral("As %1:").arg(format.toUpper());
    // Both values go in through one arg call, so a percent sign and digit inside the prefix is not
    // taken for a placeholder.
    request.suggestedName = QStringLiteral("%1 %2").arg(
        chain->namePrefix, chain->document ? chain->document->projectNameForPrint() : QString());
    request.nameFilters = {QStringLiteral("%1 (*.%2)").arg(format.toUpper(), format)};
    FileDialogService::instance().save(request, chain->window, [chain, format](const QString& path) {
        if (!chain->window || path.isEmpty())
            return; // cancelled: the formats left are not written
        chain->write(path, format, [chain](bool success, const ZNError& error) {
            // The write may finish after the window has gone, so it is checked again.
            if (!chain->window)
                return;
            if (success) {
                mainQueue().after(0.3, [chain] { next(chain); });
                return;
            }
            const QString message = error.message.isEmpty()
                                        ? QCoreApplication::translate("zn::ZNReportFormatChain", "Error.")
                                        : error.message;
            mainQueue().nextTurn([chain, message] {
                if (chain->window && chain->document)
                    chain->document->sheets().showAlertMessageInformativeMessage(
                        QCoreApplication::translate("zn::ZNReportFormatChain", "Failed to export report"), message);
            });
        });
    });
}

} // namespace

void ZNReportFormatChain::start(QWidget* window, Document* document, const QString& namePrefix,
                                const QStringList& formats, Writer write)
{
    auto chain = std::make_shared<Chain>(Chain{window, document, namePrefix, formats, std::move(write)});
    next(chain);
}

} // namespace zn
