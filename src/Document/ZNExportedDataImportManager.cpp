/*
 * Chooses an import task from a file's extension and runs it on a document. A start request first
 * asks for the task; if there is none, the caller's completion gets the error and nothing starts.
 * Otherwise the completion is wrapped so that the caller hears the result before the language
 * notification is posted. The flag held by the manager is copied into the task as it is built, so
 * it has to be set before the import starts.
 */
#include "Document/ZNExportedDataImportManager.h"

#include "Document/Document.h"
#include "Document/DocumentLog.h"
#include "Document/ZNDataImportFromJSONTask.h"
#include "Document/detail/DocumentSupport.h"
#include "Platform/NotificationCenter.h"

#include <QFileInfo>
#include <QPointer>

namespace zn {

namespace {
// The import task's own end already posts the other reloads; the language list is ours.
const char* const kProjectLanguageDidChangeNotification = "kZNProjectLanguageDidChangeNotificationName";
} // namespace

QStringList ZNExportedDataImportManager::supportedFormatNames()
{
    return {QStringLiteral("JSON"), QStringLiteral("Text for Conforming")};
}

QStringList ZNExportedDataImportManager::supportedFormats()
{
    return {QStringLiteral("json"), QStringLiteral("txt")};
}

std::shared_ptr<ZNDataImportTaskBase> ZNExportedDataImportManager::importTaskFromURL(const QString& path,
                                                                                     Document* document) const
{
    const int index = supportedFormats().indexOf(QFileInfo(path).suffix().toLower());
    // Only index 0 has a task: "cut.TXT" lowers to "txt", index 1, and an unlisted extension gives
    // -1, so both are refused here.
    if (index != 0) {
        qCWarning(lcDocument).noquote() << QStringLiteral("Can't find import data format for %1").arg(path);
        return nullptr;
    }
    auto task = std::make_shared<ZNDataImportFromJSONTask>(document);
    task->setShouldAutoGenerateMissingCharactersInCharacterTable(m_importFromOoona);
    task->setShouldAutoRemoveUnusedCharacters(m_importFromOoona);
    task->setImportFileURL(path);
    return task;
}

void ZNExportedDataImportManager::startImportFrom(const QString& path, Document* document,
                                                  ZNTask::Completion completion) const
{
    std::shared_ptr<ZNDataImportTaskBase> task = importTaskFromURL(path, document);
    if (!task) {
        if (completion)
            completion(false, ZNError(QString::fromLatin1(kZNErrorDomain), kZNUnknownImportFormatErrorCode,
                                      QStringLiteral("Can't find import data format for %1").arg(path)));
        return;
    }
    // The document may be destroyed while the task runs; the guard then turns null and only the
    // notification is dropped.
    QPointer<Document> guard(document);
    task->setCompletionBlock([guard, completion = std::move(completion)](bool success, const ZNError& error) {
        if (completion)
            completion(success, error);
        // Reached after a failed import too, and tested after the completion in case that
        // destroyed the document.
        if (guard)
            NotificationCenter::defaultCenter().post(QString::fromLatin1(kProjectLanguageDidChangeNotification),
                                                     guard->notificationObject());
    });
    task->start();
}

} // namespace zn
