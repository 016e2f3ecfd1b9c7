/*
 * Runs a document's timed-text import and export as chains of callbacks: a settings sheet opens,
 * its answer configures a task, and the task starts with the caller's done. Export has one more
 * stage, a save panel between sheet and task, and m_exportSheet and m_exportURL carry the choices
 * across it. Document, manager and sheets can disappear between stages, so the callbacks hold
 * QPointers and test them again. A stage that finds one it needs gone reports done(false,
 * znUserCancelled()).
 */
#include "SubtitleFormats/NETFLIX/ZNTTALSupportManager.h"

#include "Document/Document.h"
#include "Models/ZNLanguage.h"
#include "Platform/AlertService.h"
#include "Platform/MainQueue.h"
#include "SubtitleFormats/NETFLIX/ZNTTALExportTask.h"
#include "SubtitleFormats/NETFLIX/ZNTTALImportTask.h"
#include "SubtitleFormats/NETFLIX/ZNTTALSheets.h"
#include "SubtitleFormats/SubtitleFormatsLog.h"

#include <QDir>
#include <QFileInfo>

namespace zn {

ZNTTALSupportManager::ZNTTALSupportManager(Document& document, UserDefaults& defaults, QObject* parent)
    : QObject(parent), m_document(&document), m_defaults(defaults)
{
}

// The sheets are owned by the window from znSessionWindow(), not by this manager, so they are
// deleted here. A QPointer whose sheet has already gone is null, and deleting null does nothing.
ZNTTALSupportManager::~ZNTTALSupportManager()
{
    delete m_importSheet.data();
    delete m_exportSheet.data();
}

void ZNTTALSupportManager::startTTALImportSessionFromURL(const QString& path, ZNSessionDone done)
{
    if (!m_document) {
        done(false, znUserCancelled());
        return;
    }
    // Said before the options are asked for: no choice of them could make an empty file read.
    if (const QFileInfo file(path); file.isFile() && file.size() == 0) {
        done(false, ZNError(kZNTTALImportErrorCode,
                            tr("The file “%1” is empty: it holds no TTAL timed text.").arg(file.fileName())));
        return;
    }
    delete m_importSheet.data();
    m_importSheet = new ZNTTALImportSettingsSheet(m_defaults, znSessionWindow(m_document));
    QPointer<ZNTTALSupportManager> guard(this);
    QPointer<ZNTTALImportSettingsSheet> sheet = m_importSheet;
    znOpenSessionSheet(sheet, [guard, sheet, path, done](int code) {
        if (!guard || !guard->m_document || !sheet || code != 1) {
            if (sheet)
                sheet->deleteLater();
            done(false, znUserCancelled());
            return;
        }
        qCInfo(lcSubtitleFormats, "Importing...");
        auto task = std::make_shared<ZNTTALImportTask>(guard->m_document.data());
        task->setClqttFileURL(path);
        // The options are read while the sheet still exists. deleteLater() rather than delete,
        // because this callback runs as part of the sheet's own closing.
        sheet->configure(*task);
        sheet->deleteLater();
        mainQueue().nextTurn([task, done] { znStartSessionTask(task, done); });
    });
}

void ZNTTALSupportManager::startTTALExportSessionWithCompletionBlock(ZNSessionDone done)
{
    if (!m_document) {
        done(false, znUserCancelled());
        return;
    }
    delete m_exportSheet.data();
    m_exportSheet = new ZNTTALExportSettingsSheet(m_defaults, znSessionWindow(m_document));
    m_exportSheet->prepareWithLanguageList(
        ZNLanguage::allProjectLanguagesInContext(m_document->managedObjectContext()));
    QPointer<ZNTTALSupportManager> guard(this);
    QPointer<ZNTTALExportSettingsSheet> sheet = m_exportSheet;
    znOpenSessionSheet(sheet, [guard, sheet, done](int code) {
        // The index is checked as well as the code, so an empty language list or a negative index
        // ends as a cancel. With 3 languages, 0 to 2 pass.
        const bool chosen = sheet && code == 1 && sheet->indexOfSelectedLanguage() >= 0 &&
                            sheet->indexOfSelectedLanguage() < sheet->languageNameList().size();
        if (!guard || !chosen) {
            if (sheet)
                sheet->deleteLater();
            done(false, znUserCancelled());
            return;
        }
        // Unlike on import, the sheet stays alive here: its choices are read only after the save
        // panel has returned a path.
        mainQueue().nextTurn([guard, done] {
            if (guard)
                guard->startExportTTALWithCompletionBlock(done);
            else
                done(false, znUserCancelled());
        });
    });
}

void ZNTTALSupportManager::startExportTTALWithCompletionBlock(ZNSessionDone done)
{
    SavePanelRequest request;
    request.title = tr("Export TTAL Timed Text");
    request.suggestedName =
        QStringLiteral("Export_%1.ttal").arg(m_document ? m_document->projectNameForPrint() : QString());
    request.nameFilters = {tr("TTAL timed text (*.ttal *.clqtt)")};
    QPointer<ZNTTALSupportManager> guard(this);
    FileDialogService::instance().save(request, znSessionWindow(m_document), [guard, done](const QString& path) {
        if (!guard || path.isEmpty()) {
            // No task will collect the choices now, so the sheet is released. If the manager has
            // gone, its destructor has already deleted the sheet.
            if (guard && guard->m_exportSheet)
                guard->m_exportSheet->deleteLater();
            done(false, znUserCancelled());
            return;
        }
        guard->m_exportURL = path;
        mainQueue().nextTurn([guard, done] {
            if (guard)
                guard->doStartExportTTALWithCompletionBlock(done);
            else
                done(false, znUserCancelled());
        });
    });
}

void ZNTTALSupportManager::doStartExportTTALWithCompletionBlock(ZNSessionDone done)
{
    if (!m_document || !m_exportSheet) {
        done(false, znUserCancelled());
        return;
    }
    auto task = std::make_shared<ZNTTALExportTask>(m_document.data());
    task->setExportURL(m_exportURL);
    const bool configured = m_exportSheet->configure(*task);
    // configure() was the sheet's last reader. The pointer is cleared at once because
    // deleteLater() leaves the object alive for a while; a further call then stops at the check
    // above.
    m_exportSheet->deleteLater();
    m_exportSheet = nullptr;
    if (!configured) {
        done(false, znUserCancelled());
        return;
    }
    qCInfo(lcSubtitleFormats, "Export TTAL to %s",
           qPrintable(QDir::toNativeSeparators(m_exportURL).replace(QDir::homePath(), QStringLiteral("~"))));
    znStartSessionTask(std::move(task), std::move(done));
}

void ZNTTALSupportManager::askSaveForPersistency()
{
    AlertRequest request;
    request.title = tr("You should save the project to maintain the data consistency. Do you want to save now?");
    request.buttons = {tr("Save now"), tr("Save later")};
    QPointer<Document> document = m_document;
    // Button 0 is the first in the list, "Save now"; another answer leaves the document unsaved.
    // The document has its own QPointer, so the answer still works after this manager has gone.
    AlertService::instance().ask(request, znSessionWindow(m_document), [document](AlertResponse response) {
        if (document && response.button == 0)
            document->saveDocument();
    });
}

} // namespace zn
