/*
 * Runs the import and export sessions of one document, from the user's choices to a finished
 * background task. An export first gathers its options and path through callbacks, then a do…
 * method builds the task, hands it to the session runner and reveals the written file on success.
 * An import has its path already and goes straight to its task. Sheets and panels return later, so
 * callbacks hold the manager through a QPointer and test it before use. Whichever way a session
 * ends, its outcome is reported through done, with a cancel reported as znUserCancelled().
 */
#include "SubtitleFormats/Kitchen/ZNKitchenScriptSupportManager.h"

#include "Document/Document.h"
#include "Models/ZNProject.h"
#include "Platform/AlertService.h"
#include "Platform/MainQueue.h"
#include "ScriptFormats/ZNOptionSheetParts.h"
#include "SubtitleFormats/Kitchen/ZNDubBlockTasks.h"
#include "SubtitleFormats/Kitchen/ZNTTMLExportTask.h"

#include <QDialogButtonBox>
#include <QRadioButton>
#include <QVBoxLayout>

namespace zn {

// The document is held through a QPointer and not owned. The methods that build a task test it
// first, because it may be destroyed while a sheet or panel is open.
ZNKitchenScriptSupportManager::ZNKitchenScriptSupportManager(Document& document, QObject* parent)
    : QObject(parent), m_document(&document)
{
}

ZNKitchenScriptSupportManager::~ZNKitchenScriptSupportManager()
{
    // The sheet's parent is the session window, not this manager, so QObject ownership would not
    // remove it here. If the window has already destroyed it, the QPointer is null and the delete
    // does nothing.
    delete m_dubSheet.data();
}

ZNExportDubBlockOptionsWindowController::ZNExportDubBlockOptionsWindowController(QWidget* sheetOwner)
    : QDialog(sheetOwner)
{
    makeOptionSheet(this, "ZNExportDubBlockOptionsWindowController", tr("Export Dub Blocks"));
    auto* layout = new QVBoxLayout(this);
    m_dub = new QRadioButton(tr("DUB blocks, with the character and whether the line is on screen"), this);
    m_dub->setObjectName(QStringLiteral("forDUB"));
    m_sub = new QRadioButton(tr("SUB blocks, the text only"), this);
    m_sub->setObjectName(QStringLiteral("forSUB"));
    layout->addWidget(m_dub);
    layout->addWidget(m_sub);
    // DUB is the preset choice. The two buttons share a parent, so Qt makes them exclusive, and
    // checking one clears the other; setForDUB() relies on this too.
    m_dub->setChecked(true);
    QDialogButtonBox* buttons = addOptionSheetButtons(this, layout, tr("Export"));
    connect(buttons, &QDialogButtonBox::accepted, this, &ZNExportDubBlockOptionsWindowController::confirmExport);
    connect(buttons, &QDialogButtonBox::rejected, this, &ZNExportDubBlockOptionsWindowController::cancelExport);
}

bool ZNExportDubBlockOptionsWindowController::forDUB() const
{
    return m_dub->isChecked();
}

void ZNExportDubBlockOptionsWindowController::setForDUB(bool on)
{
    (on ? m_dub : m_sub)->setChecked(true);
}

bool ZNKitchenScriptSupportManager::containsDUBBlocks(const QString& path, ZNError* error)
{
    return znContainsDubBlocks(path, error);
}

void ZNKitchenScriptSupportManager::startImportDubBlocksFrom(const QString& path, ZNSessionDone done)
{
    // Even with the document gone the caller gets its answer, so code waiting on done isn't left
    // hanging.
    if (!m_document) {
        done(false, znUserCancelled());
        return;
    }
    auto task = std::make_shared<ZNImportDubBlocksTask>(m_document.data());
    task->setFileURL(path);
    znStartSessionTask(std::move(task), std::move(done));
}

void ZNKitchenScriptSupportManager::startExportDubBlocks(ZNSessionDone done)
{
    // An existing sheet is reused. Once it is deleted the QPointer reads null, and the next export
    // builds a new one.
    if (!m_dubSheet)
        m_dubSheet = new ZNExportDubBlockOptionsWindowController(znSessionWindow(m_document));
    QPointer<ZNKitchenScriptSupportManager> guard(this);
    // The callback keeps its own pointer to the sheet, so it can still dispose of it when the
    // manager has gone.
    QPointer<ZNExportDubBlockOptionsWindowController> sheet = m_dubSheet;
    znOpenSessionSheet(sheet, [guard, sheet, done](int code) {
        // The choice is read before the sheet is given up, and travels on by value through the
        // save panel.
        const bool forDub = sheet && sheet->forDUB();
        if (sheet)
            sheet->deleteLater();
        // Only confirmExport() ends the sheet with 1; other codes count as a cancel.
        if (!guard || code != 1) {
            done(false, znUserCancelled());
            return;
        }
        SavePanelRequest request;
        request.title = tr("Export Dub Blocks");
        // Both values go into one arg() call, which fills the places in a single pass, so a "%1"
        // inside a project name stays as typed. A project printed as Harbor gives DUB_Harbor.txt
        // or SUB_Harbor.txt.
        request.suggestedName = QStringLiteral("%1_%2.txt")
                                    .arg(forDub ? QStringLiteral("DUB") : QStringLiteral("SUB"),
                                         guard->m_document ? guard->m_document->projectNameForPrint() : QString());
        request.nameFilters = {tr("Text files (*.txt)")};
        FileDialogService::instance().save(request, znSessionWindow(guard->m_document),
                                           [guard, forDub, done](const QString& path) {
                                               // The manager is tested again because it may have
                                               // been destroyed while the panel was open. An empty
                                               // path means the panel was cancelled.
                                               if (!guard || path.isEmpty())
                                                   done(false, znUserCancelled());
                                               else
                                                   guard->doExportDubBlocksTo(path, QString(), forDub, done);
                                           });
    });
}

void ZNKitchenScriptSupportManager::doExportDubBlocksTo(const QString& path, const QString& languageCode, bool forDub,
                                                        ZNSessionDone done)
{
    if (!m_document) {
        done(false, znUserCancelled());
        return;
    }
    auto task = std::make_shared<ZNExportDubBlocksTask>(m_document.data());
    task->setExportFileURL(path);
    task->setSelectedLanguageCode(languageCode);
    task->setForDUB(forDub);
    QPointer<ZNKitchenScriptSupportManager> guard(this);
    // The file is revealed only on success and while the manager, which holds the revealer, still
    // exists. The result is passed on in either case.
    znStartSessionTask(std::move(task), [guard, done, path](bool ok, const ZNError& error) {
        if (ok && guard)
            guard->m_reveal(path);
        done(ok, error);
    });
}

void ZNKitchenScriptSupportManager::startExportTTML(ZNSessionDone done)
{
    SavePanelRequest request;
    request.title = tr("Export TTML");
    request.suggestedName =
        QStringLiteral("Export_%1.ttml").arg(m_document ? m_document->projectNameForPrint() : QString());
    request.nameFilters = {tr("TTML timed text (*.ttml)")};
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
    // A missing document and a document without a project end the same way, since the frame rate
    // below comes from the project.
    ZNProject* project = m_document ? m_document->project() : nullptr;
    if (!project) {
        done(false, znUserCancelled());
        return;
    }
    auto task = std::make_shared<ZNTTMLExportTask>(m_document.data());
    task->setExportFileURL(path);
    // The rate is fixed here, before the task starts. The language is left unset, so the task
    // falls back to the project's default.
    task->setFramerateOption(project->framerateOption());
    QPointer<ZNKitchenScriptSupportManager> guard(this);
    znStartSessionTask(std::move(task), [guard, done, path](bool ok, const ZNError& error) {
        if (ok && guard)
            guard->m_reveal(path);
        done(ok, error);
    });
}

} // namespace zn
