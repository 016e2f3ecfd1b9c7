/*
 * Runs the import of timed text and EBU STL files in two phases. The first asks for a file, saves
 * a snapshot of the document, reads the metadata and opens an options sheet; its answer says
 * whether the user confirmed. The second, called by the owner after a positive answer, moves the
 * sheet's choices into a task, starts it and deletes the sheet. The sheet is what links the two
 * phases, so it has to stay in its member until the second has read it. Both formats follow the
 * same path and differ in their sheet, their task and what is told afterwards.
 */
#include "SubtitleFormats/SubtitleImport/ZNSubtitleImportManager.h"

#include "Document/Document.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectFrameRateChange.h"
#include "Platform/AlertService.h"
#include "Platform/MainQueue.h"
#include "SubtitleFormats/SubtitleFormatsLog.h"
#include "SubtitleFormats/SubtitleImport/ZNSTLImportTask.h"
#include "SubtitleFormats/SubtitleImport/ZNSubtitleImportSheets.h"
#include "SubtitleFormats/SubtitleImport/ZNSubtitleMetadata.h"
#include "SubtitleFormats/SubtitleImport/ZNTTMLDocument.h"
#include "SubtitleFormats/SubtitleImport/ZNTTMLImportTask.h"
#include "SubtitleFormats/ZNSubtitleFileKind.h"

#include <QFile>

namespace zn {

namespace {

// Collects what a sheet needs to know of the project when it is made. Without a project the frame
// rate keeps its default.
ZNTimedTextProjectState projectState(Document& document)
{
    ZNTimedTextProjectState state;
    state.defaultLanguageCode = znDefaultLanguageCode(document);
    if (ZNProject* project = document.project())
        state.frameRate = project->framerateOption();
    return state;
}

// The sheet's end: the project adopts the rate asked for before the task reads a time.
void answerFromSheet(Document* document, ZNTimedTextImportOptionsSheet* sheet, int code, const ZNSheetAnswer& answer)
{
    // Only code 1 confirms the sheet. Anything else answers false and leaves the project's rate as
    // it was.
    if (code != 1) {
        answer(false);
        return;
    }
    // The sheet gives a rate only if the project is to change. The document is checked as well,
    // since it may have closed while the sheet was open. The change comes before the answer,
    // because the answer is what lets the import start.
    if (const std::optional<ZNFramesPerSecondOption> rate = sheet->frameRateToAdopt();
        rate && document && document->project())
        ZNProjectFrameRateChange::changeAndTell(*document->project(), *rate, znSessionWindow(document));
    answer(true);
}

// The import went in without the lines whose times could not be read: the user learns which.
void tellLeftOutLines(const QStringList& lines, QWidget* window)
{
    AlertRequest request;
    request.style = AlertRequest::Style::Informational;
    request.title = lines.size() == 1
                        ? ZNSubtitleImportManager::tr("A line of the file was left out")
                        : ZNSubtitleImportManager::tr("%1 lines of the file were left out").arg(lines.size());
    // A file whose times are all unreadable must not give an alert taller than the screen.
    constexpr qsizetype kListed = 20;
    // With 25 lines left out, the first 20 are listed, followed by "and 5 more"; with exactly 20
    // there is no such ending.
    QString listed = lines.mid(0, kListed).join(u'\n');
    if (lines.size() > kListed)
        listed += u'\n' + ZNSubtitleImportManager::tr("and %1 more").arg(lines.size() - kListed);
    request.message =
        ZNSubtitleImportManager::tr("A line needs a begin, and an end or a dur, that are times. Left out:\n%1")
            .arg(listed);
    // The alert only informs, so its response is ignored and the import's result does not wait for
    // it.
    AlertService::instance().ask(request, window, [](AlertResponse) {});
}

} // namespace

ZNSubtitleImportManager::ZNSubtitleImportManager(Document& document, UserDefaults& defaults, QObject* parent)
    : QObject(parent), m_document(&document), m_defaults(defaults)
{
}

// A sheet is still there if it was open, or confirmed without its import having been started.
// Deleting an empty QPointer does nothing.
ZNSubtitleImportManager::~ZNSubtitleImportManager()
{
    delete m_ttmlSheet.data();
    delete m_stlSheet.data();
}

// Shared by both formats: next is the member function that goes on with the chosen path and takes
// over the answer. If the panel is cancelled or the manager is gone, the answer is false and next
// is not called.
void ZNSubtitleImportManager::askForFile(const QString& title, const QStringList& types,
                                         void (ZNSubtitleImportManager::*next)(const QString&, ZNSheetAnswer),
                                         ZNSheetAnswer answer)
{
    OpenPanelRequest request;
    request.title = tr("Import");
    QStringList patterns;
    for (const QString& type : types)
        patterns << QStringLiteral("*.") + type;
    // Builds one filter from all the suffixes, such as "EBU STL subtitles (*.stl)".
    request.nameFilters = {QStringLiteral("%1 (%2)").arg(title, patterns.join(u' '))};
    QPointer<ZNSubtitleImportManager> guard(this);
    FileDialogService::instance().open(request, znSessionWindow(m_document),
                                       [guard, next, answer](const QStringList& paths) {
                                           if (!guard || paths.isEmpty()) {
                                               answer(false);
                                               return;
                                           }
                                           // The panel has gone before the sheet comes.
                                           mainQueue().nextTurn([guard, next, answer, path = paths.front()] {
                                               if (guard)
                                                   (guard->*next)(path, answer);
                                               else
                                                   answer(false);
                                           });
                                       });
}

void ZNSubtitleImportManager::startImportSessionOfXMLFormat(ZNSheetAnswer answer)
{
    askForFile(tr("Timed text"), {QStringLiteral("dfxp"), QStringLiteral("xml"), QStringLiteral("ttml")},
               &ZNSubtitleImportManager::startImportXMLSubtitleFrom, std::move(answer));
}

void ZNSubtitleImportManager::startImportSessionOfSTLFormat(ZNSheetAnswer answer)
{
    askForFile(tr("EBU STL subtitles"), {QStringLiteral("stl")}, &ZNSubtitleImportManager::startImportSTLSubtitleFrom,
               std::move(answer));
}

// Ends either with an answer of false, when there is no document or the file is not timed text, or
// with the sheet open and the answer left to it.
void ZNSubtitleImportManager::startImportXMLSubtitleFrom(const QString& path, ZNSheetAnswer answer)
{
    if (!m_document) {
        answer(false);
        return;
    }
    // Taken before the file is even read, so it shows the document as it was before the sheet
    // could change the frame rate or the task add a line.
    m_document->saveSnapshotWithName(QStringLiteral("Before_Import_TTMLFile"));
    QFile file(path);
    // A file that cannot be opened is treated as an empty one and ends in the same alert as a file
    // of the wrong format.
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    const ZNTTMLDocument xml = ZNTTMLDocument::fromBytes(bytes);
    if (!xml.isTTML()) {
        qCInfo(lcSubtitleFormats, "Not supported XML file %s", qPrintable(path));
        AlertRequest request;
        request.title = tr("Failed to import");
        request.message = tr("Couldn't recognise XML format script.");
        // If the bytes are recognised as another kind of subtitle file, advice for that kind is
        // added. Timed text and unknown files get the plain message, as there is no other kind to
        // point to.
        if (const ZNSubtitleFileKind kind = subtitleFileKind(bytes);
            kind != ZNSubtitleFileKind::TimedText && kind != ZNSubtitleFileKind::Unknown)
            request.message += u' ' + subtitleFileKindAdvice(kind);
        request.buttons = {tr("Close")};
        AlertService::instance().ask(request, znSessionWindow(m_document), [](AlertResponse) {});
        answer(false);
        return;
    }
    ZNSubtitleMetadata metadata = ZNSubtitleMetadata::metadataFromSMPTETTRoot(xml.root);
    qCInfo(lcSubtitleFormats, "TTML metadata: language %s, %g fps, drop frame %d",
           qPrintable(metadata.originalLanguageCode), double(metadata.framerate), int(metadata.dropFrame));
    // Made afresh: the project's rate and language may have changed since the last one.
    delete m_ttmlSheet.data();
    m_ttmlSheet =
        new ZNTTMLImportOptionsWindowController(m_defaults, projectState(*m_document), znSessionWindow(m_document));
    m_ttmlSheet->setMetadata(std::move(metadata));
    m_ttmlSheet->setImportFileURL(path);
    m_ttmlSheet->prepare();
    // The callback holds the document and the sheet and not the manager, as answerFromSheet()
    // needs no more than these. Both are weak, since either may be deleted while the sheet is
    // open.
    QPointer<ZNTTMLImportOptionsWindowController> sheet = m_ttmlSheet;
    QPointer<Document> document = m_document;
    znOpenSessionSheet(sheet, [document, sheet, answer](int code) {
        if (sheet)
            answerFromSheet(document, sheet, code, answer);
    });
}

// Unlike the timed text import, this one opens its sheet even when the file gives no metadata.
// Such a file is refused later by the task, with its own error.
void ZNSubtitleImportManager::startImportSTLSubtitleFrom(const QString& path, ZNSheetAnswer answer)
{
    if (!m_document) {
        answer(false);
        return;
    }
    m_document->saveSnapshotWithName(QStringLiteral("Before_Import_STLFile"));
    QFile file(path);
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    std::optional<ZNSubtitleMetadata> metadata = ZNSubtitleMetadata::metadataFromSTLData(bytes);
    if (metadata)
        qCInfo(lcSubtitleFormats, "STL metadata: language %s, %g fps", qPrintable(metadata->originalLanguageCode),
               double(metadata->framerate));
    else
        qCInfo(lcSubtitleFormats, "No STL metadata in %s", qPrintable(path));
    delete m_stlSheet.data();
    m_stlSheet =
        new ZNSTLImportOptionsWindowController(m_defaults, projectState(*m_document), znSessionWindow(m_document));
    m_stlSheet->setMetadata(std::move(metadata));
    m_stlSheet->setImportFileURL(path);
    m_stlSheet->prepare();
    QPointer<ZNSTLImportOptionsWindowController> sheet = m_stlSheet;
    QPointer<Document> document = m_document;
    znOpenSessionSheet(sheet, [document, sheet, answer](int code) {
        if (sheet)
            answerFromSheet(document, sheet, code, answer);
    });
}

// Needs the sheet that startImportXMLSubtitleFrom() made. Without it the call ends as cancelled,
// and so does a second call for the same sheet, because the first one deletes it.
void ZNSubtitleImportManager::startImportSMPTETTXMLSubtitle(ZNSessionDone done)
{
    if (!m_document || !m_ttmlSheet) {
        done(false, znUserCancelled());
        return;
    }
    auto task = std::make_shared<ZNTTMLImportTask>(m_document.data());
    // Copies the user's choices into the task, which has to happen before the task starts and the
    // sheet goes.
    m_ttmlSheet->configure(*task);
    // The task lives until its completion has run.
    const ZNTTMLImportTask* imported = task.get();
    QPointer<Document> document = m_document;
    znStartSessionTask(std::move(task), [imported, document, done](bool ok, const ZNError& error) {
        // The left-out lines are told only after a successful import; a failure reaches the caller
        // through done with its error.
        if (ok && document && !imported->leftOutLines().isEmpty())
            tellLeftOutLines(imported->leftOutLines(), znSessionWindow(document));
        done(ok, error);
    });
    // Started on the turn after the sheet ended: nothing of the sheet is on the stack.
    delete m_ttmlSheet.data();
}

// Works as its timed text counterpart does, on the sheet from startImportSTLSubtitleFrom(), which
// it uses up in the same way.
void ZNSubtitleImportManager::startImportSTLSubtitle(ZNSessionDone done)
{
    if (!m_document || !m_stlSheet) {
        done(false, znUserCancelled());
        return;
    }
    auto task = std::make_shared<ZNSTLImportTask>(m_document.data());
    m_stlSheet->configure(*task);
    const ZNSTLImportTask* imported = task.get();
    QPointer<Document> document = m_document;
    znStartSessionTask(std::move(task), [imported, document, done](bool ok, const ZNError& error) {
        // The notice is empty when the file and the project count frames alike, or when no line
        // was added, and then no alert appears.
        if (ok && document && !imported->otherRateNotice().isEmpty()) {
            AlertRequest request;
            request.style = AlertRequest::Style::Informational;
            request.title = tr("The file's frames were counted at its own rate");
            request.message = imported->otherRateNotice();
            AlertService::instance().ask(request, znSessionWindow(document), [](AlertResponse) {});
        }
        // Called without waiting for the alert above, and also when the document has closed in the
        // meantime.
        done(ok, error);
    });
    delete m_stlSheet.data();
}

} // namespace zn
