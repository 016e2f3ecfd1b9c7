#include "SubtitleFormats/Kitchen/ZNKitchenScriptSupportManager.h"

#include "Document/Document.h"
#include "Models/ZNProject.h"
#include "Platform/AlertService.h"
#include "Platform/MainQueue.h"
#include "SubtitleFormats/Kitchen/ZNTTMLExportTask.h"

namespace zn {

ZNKitchenScriptSupportManager::ZNKitchenScriptSupportManager(Document& document, QObject* parent)
    : QObject(parent)
    , m_document(&document)
{
}

ZNKitchenScriptSupportManager::~ZNKitchenScriptSupportManager() = default;

void ZNKitchenScriptSupportManager::startExportTTML(ZNSessionDone done)
{
    SavePanelRequest request;
    request.title = tr("Export TTML");
    request.suggestedName
        = QStringLiteral("Export_%1.ttml").arg(m_document ? m_document->projectNameForPrint() : QString());
    request.nameFilters = { tr("TTML timed text (*.ttml)") };
    QPointer<ZNKitchenScriptSupportManager> guard(this);
    FileDialogService::instance().save(request, znSessionWindow(m_document), [guard, done](const QString& path) {
        if (!guard || path.isEmpty())
            done(false, znUserCancelled());
        else
            guard->doExportTTMLTo(path, done);
    });
}

void ZNKitchenScriptSupportManager::doExportTTMLTo(const QString& path, ZNSessionDone done)
{
    ZNProject* project = m_document ? m_document->project() : nullptr;
    if (!project) {
        done(false, znUserCancelled());
        return;
    }
    auto task = std::make_shared<ZNTTMLExportTask>(m_document.data());
    task->setExportFileURL(path);
    task->setFramerateOption(project->framerateOption());
    QPointer<ZNKitchenScriptSupportManager> guard(this);
    znStartSessionTask(std::move(task), [guard, done, path](bool ok, const ZNError& error) {
        if (ok && guard)
            guard->m_reveal(path);
        done(ok, error);
    });
}

} // namespace zn
