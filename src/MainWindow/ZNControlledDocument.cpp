/*
 * Gives project documents their shared naming and saving behaviour on top of the filePath and
 * saveToPath that a subclass supplies. A save ends in saveToPath, either at once with the known
 * path or after the save panel has returned one.
 */
#include "MainWindow/ZNControlledDocument.h"

#include "Platform/AlertService.h"

#include <QFileInfo>
#include <QPointer>

namespace zn {

ZNControlledDocument::ZNControlledDocument(QObject* parent) : QObject(parent)
{
}

ZNControlledDocument::~ZNControlledDocument() = default;

QString ZNControlledDocument::displayName() const
{
    const QString path = filePath();
    // Only the last suffix is dropped: "a.b.znproj" is shown as "a.b".
    return path.isEmpty() ? tr("Untitled") : QFileInfo(path).completeBaseName();
}

QString ZNControlledDocument::whereFileIs()
{
    const QString path = filePath();
    // An untitled document's empty path does not exist either, so it gives the same empty answer.
    return QFileInfo::exists(path) ? path : QString();
}

void ZNControlledDocument::childZNViewControllerDidSetZNDocument(ZNViewController*)
{
}

void ZNControlledDocument::saveDocument(SaveCompletion completion)
{
    if (filePath().isEmpty())
        saveDocumentAs(std::move(completion));
    else
        saveToPath(filePath(), std::move(completion));
}

void ZNControlledDocument::saveDocumentAs(SaveCompletion completion)
{
    SavePanelRequest request;
    request.title = tr("Save As");
    request.suggestedName = displayName() + QLatin1String(".znproj");
    request.directory = panelFolderOf(filePath());
    request.nameFilters = {tr("Zarnel Project (*.znproj)"), tr("Zarnel Project 3.0 (*.znprojb)")};
    // The panel may answer after the document is gone.
    QPointer<ZNControlledDocument> guard(this);
    FileDialogService::instance().save(request, mainWindow(),
                                       [guard, completion = std::move(completion)](const QString& path) {
                                           // A cancelled panel and a vanished document both report
                                           // an unsaved result, so a caller waiting on the
                                           // completion is not left hanging.
                                           if (!guard || path.isEmpty()) {
                                               if (completion)
                                                   completion(false, ZNError());
                                               return;
                                           }
                                           guard->saveToPath(path, completion);
                                       });
}

// The default refuses; a factory whose documents can be copied overrides it.
Expected<std::unique_ptr<ZNControlledDocument>> ZNDocumentFactory::makeDuplicateDocument(ZNControlledDocument&)
{
    return unexpected(ZNError(0, ZNControlledDocument::tr("This kind of project cannot be duplicated.")));
}

} // namespace zn
