/*
 * Holds the steps the report sheets share: showing a sheet, closing it on the document's demand,
 * importing a preset and finding the preset folder. The callbacks here can run after the sheet or
 * the document has been destroyed, so they hold guarded pointers and test them first. Import
 * failures are gathered into one text and shown on the document, not on the sheet.
 */
#include "Reports/ZNReportSheet.h"

#include "Common/Files/NNFileUtils.h"
#include "Document/Document.h"
#include "Document/ZNDocumentSheets.h"
#include "MainWindow/ZNShellNotifications.h"
#include "Models/ZNModelNotifications.h"
#include "Platform/AlertService.h"
#include "Platform/MainQueue.h"
#include "Reports/AdvancedReport/ZNKeyedArchive.h"
#include "Reports/ReportsLog.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace zn {

void znShowReportSheet(QDialog& sheet, Document* document)
{
    QWidget* window = document ? document->windowForSheet() : nullptr;
    // setParent hides a visible widget, so it is skipped when the parent is already right. The
    // flags are passed along because setParent without them resets the window flags and would
    // embed the dialog in the window.
    if (window && sheet.parentWidget() != window)
        sheet.setParent(window, sheet.windowFlags() | Qt::Sheet);
    // Set before show, since a change of modality on a visible window has no effect until it is
    // shown again.
    sheet.setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    sheet.show();
}

ScopedObserver znObserveForceClose(QDialog& sheet, Document* document, std::function<void()> close)
{
    // Without a document there is no sender to listen to, and the caller gets an empty observer.
    if (!document)
        return ScopedObserver();
    QPointer<QDialog> guard(&sheet);
    return ScopedObserver(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kZNSheetShouldForceToCloseNotification), document->notificationObject(),
        [guard, close = std::move(close)](const Notification&) {
            if (guard)
                close();
        },
        &sheet));
}

void znImportPresetFile(QDialog& sheet, Document* document, const QString& nameFilter,
                        std::function<bool(const QByteArray& bytes, const QString& path)> decode)
{
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNVideoShouldPauseNotification), &sheet);
    OpenPanelRequest request;
    request.nameFilters = {nameFilter};
    QPointer<QDialog> guard(&sheet);
    QPointer<Document> owner(document);
    FileDialogService::instance().open(
        request, &sheet, [guard, owner, decode = std::move(decode)](const QStringList& paths) {
            if (!guard || paths.isEmpty())
                return;
            const QString path = paths.first();
            const QString fileName = QFileInfo(path).fileName();
            QFile file(path);
            QString failure;
            // decode runs only on a file that opened. Reading one byte past the limit lets it tell
            // an oversized file from one that just fits, without loading the rest: were the limit
            // 10 bytes, a file of 12 would arrive as 11.
            if (!file.open(QIODevice::ReadOnly))
                failure =
                    QCoreApplication::translate("zn::ZNReportSheet", "Failed to import preset from %1.").arg(fileName);
            else if (!decode(file.read(ZNKeyedArchive::Limits().maxBytes + 1), path))
                failure =
                    QCoreApplication::translate("zn::ZNReportSheet", "Failed to decode preset from %1.").arg(fileName);
            if (failure.isEmpty())
                return;
            // The panel's answer is still being handed out; the alert follows it.
            mainQueue().nextTurn([owner, failure] {
                if (owner)
                    owner->sheets().showAlertMessageInformativeMessage(
                        QCoreApplication::translate("zn::ZNReportSheet", "Failed to import preset"), failure);
            });
        });
}

QString znUserPresetFolder(const QString& chosen)
{
    // mkpath also succeeds when the folder exists. If a chosen folder cannot be made, the answer
    // is empty and the support folder is not tried in its place.
    if (!chosen.isEmpty()) {
        if (QDir().mkpath(chosen))
            return chosen;
        qCWarning(lcReports) << "Cannot make the preset folder" << chosen;
        return {};
    }
    Expected<QString> folder = NNFileUtils::findPathToApplicationSupportDirectory(NNFileUtils::applicationBundleName());
    if (!folder) {
        qCWarning(lcReports) << "Failed to load application support directory" << folder.error().message;
        return {};
    }
    return *folder;
}

} // namespace zn
