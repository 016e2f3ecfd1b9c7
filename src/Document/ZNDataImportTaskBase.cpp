/*
 * Runs an import as three steps in a fixed order, open, validate and import, which subclasses
 * supply. taskMain stops at the first step that answers false, keeps the earliest error as the one
 * reported, and moves the progress to 0.1 and 0.2 before the import proper takes it further. Once
 * the task is over, finish refreshes the document's objects and posts the notifications on which
 * the views reload.
 */
#include "Document/ZNDataImportTaskBase.h"

#include "Document/DocumentLog.h"
#include "Document/detail/DocumentSupport.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectDocument.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <QFileInfo>

namespace zn {

using detail::localized;

namespace {
// Observed by the views of other subsystems under these names.
const char* const kReloadNotifications[] = {
    "kZNDocumentMediaAssetDidChangeNotification", kZNRefreshUserInterfaceNotification,
    kZNVideoOverlayShouldForceReloadNotification, "kZNDefaultLanguageDidChangeNotification",
    "kZNIndexOfDefaultLanguageMayChangeNotification"};
} // namespace

ZNDataImportTaskBase::ZNDataImportTaskBase(ZNTaskDocument* document) : ZNBaseTask(document)
{
}

ZNDataImportTaskBase::ZNDataImportTaskBase() = default;

void ZNDataImportTaskBase::failWith(const QString& message)
{
    qCWarning(lcDocument).noquote() << message;
    // A step reports its precise error first and taskMain adds a general one after it; the general
    // one lands only when the step gave none.
    if (lastError().isNull())
        setLastError(ZNError(kZNProjectDataImportErrorCode, message));
}

void ZNDataImportTaskBase::updateProgressForScriptImport(double fraction)
{
    // The first 0.2 belongs to opening and validating, so a fraction of 0.5 gives 0.6.
    updateProgress(0.2 + 0.8 * fraction);
}

bool ZNDataImportTaskBase::openImportFile()
{
    failWith(QStringLiteral("openImportFile is not implemented!"));
    return false;
}

bool ZNDataImportTaskBase::validateData()
{
    failWith(QStringLiteral("validateData is not implemented!"));
    return false;
}

bool ZNDataImportTaskBase::importData()
{
    failWith(QStringLiteral("importData is not implemented!"));
    return false;
}

bool ZNDataImportTaskBase::taskMain()
{
    if (shouldCheckFileExists() && m_importFileURL.isEmpty()) {
        failWith(localized("File not selected."));
        return false;
    }
    const QString name = QFileInfo(m_importFileURL).fileName();
    updateMessage(localized("Opening %1 ...").arg(name));
    if (!openImportFile()) {
        // A cancelled opening leaves no error behind; only a real failure gets a message.
        if (!cancelled())
            failWith(localized("Couldn't open file from %1").arg(m_importFileURL));
        return false;
    }
    updateProgress(0.1);
    if (cancelled())
        return false;
    if (!validateData()) {
        failWith(localized("Validation failed for %1").arg(m_importFileURL));
        return false;
    }
    updateProgress(0.2);
    updateMessage(localized("Importing project from %1 ...").arg(name));
    if (!importData()) {
        failWith(localized("Import failed for %1").arg(m_importFileURL));
        return false;
    }
    // A cancel that arrives during the import still counts, even if the import ran to its end.
    return !cancelled();
}

void ZNDataImportTaskBase::finish()
{
    ZNBaseTask::finish();
    ZNTaskDocument* document = znDocument();
    // A task without a document, or a document without a context, has nothing to refresh.
    ObjectContext* context = document ? document->managedObjectContext() : nullptr;
    if (!context)
        return;
    auto* projectDocument = dynamic_cast<ZNProjectDocument*>(document);
    if (projectDocument)
        for (ZNMediaFile* media : context->fetch<ZNMediaFile>())
            media->mediaAssetURLWithDocument(projectDocument, false);
    if (ZNProject* project = ZNProject::projectInManagedObjectContext(context)) {
        project->reloadCharacters();
        project->reloadScriptTexts();
    }
    // Observers that filter by sender need the pointer the project document posts under; another
    // kind of document is its own sender.
    const void* sender = projectDocument ? projectDocument->notificationObject() : static_cast<const void*>(document);
    for (const char* name : kReloadNotifications)
        NotificationCenter::defaultCenter().post(QString::fromLatin1(name), sender);
}

} // namespace zn
