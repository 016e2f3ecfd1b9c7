/*
 * Takes a change list from the open dialog to the task that applies it to the project. The file is
 * checked and split into rows, one parsed row set is given to the review window's validator and
 * loader, and if the sheet closes with code 1 the window's items go to the apply task. The steps
 * are joined by callbacks that can run after the manager or document is gone, so they hold guarded
 * pointers and test them again. Failures and cancellations along the way are reported through
 * done.
 */
#include "SubtitleFormats/Conforming/ZNConformManager.h"

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Document/Document.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProject.h"
#include "Platform/AlertService.h"
#include "Platform/NotificationCenter.h"
#include "SubtitleFormats/Conforming/ZNConformDataLoaderForConformaliser.h"
#include "SubtitleFormats/Conforming/ZNConformResultApplyTask.h"
#include "SubtitleFormats/Conforming/ZNConformingWindowController.h"
#include "SubtitleFormats/SubtitleFormatsLog.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

namespace zn {

namespace {

constexpr int kZNConformErrorCode = 70001;
// Far beyond a change list of every line of a feature; a larger file is not one.
constexpr qint64 kMaximumChangeListSize = 64 * 1024 * 1024;

} // namespace

ZNConformManager::ZNConformManager(Document& document, QObject* parent) : QObject(parent), m_znDocument(&document)
{
}

ZNConformManager::~ZNConformManager()
{
    // The guarded pointer is null if the window has already been destroyed elsewhere, and deleting
    // null does nothing.
    delete m_conformingWindowController.data();
}

ZNConformingWindowController* ZNConformManager::conformingWindowController() const
{
    return m_conformingWindowController;
}

bool ZNConformManager::isFromConformaliser(const QString&)
{
    // The tool's files carry no mark of their own: the rows are checked when they are read.
    return true;
}

void ZNConformManager::openConformFile(ZNSessionDone done)
{
    OpenPanelRequest request;
    request.title = tr("Conform to a Change List");
    request.nameFilters = {tr("Change lists (*.txt)")};
    QPointer<ZNConformManager> guard(this);
    FileDialogService::instance().open(request, znSessionWindow(m_znDocument),
                                       [guard, done = std::move(done)](const QStringList& paths) {
                                           // The caller is answered even when the manager no
                                           // longer exists, so it is not left waiting.
                                           if (!guard || paths.isEmpty()) {
                                               done(false, znUserCancelled());
                                               return;
                                           }
                                           if (!isFromConformaliser(paths.front())) {
                                               qCInfo(lcSubtitleFormats, "Not supported file...");
                                               done(false, znUserCancelled());
                                               return;
                                           }
                                           guard->openConformaliserFileFrom(paths.front(), done);
                                       });
}

bool ZNConformManager::readChangeList(const QString& path, QStringList* rows, ZNError* error)
{
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, ZNError(kZNConformErrorCode,
                                   tr("The change list “%1” cannot be read: %2").arg(name, file.errorString())));
    // Tested before readAll, so an oversized file is never loaded into memory. A file of exactly
    // 64 MiB still passes.
    if (file.size() > kMaximumChangeListSize)
        return fail(error, ZNError(kZNConformErrorCode, tr("The change list “%1” is too large to be one.").arg(name)));
    return changeListRows(file.readAll(), name, rows, error);
}

bool ZNConformManager::changeListRows(QByteArrayView bytes, const QString& name, QStringList* rows, ZNError* error)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    // The error state is set by the conversion itself, so it can be tested only after the text has
    // been made.
    if (decoder.hasError())
        return fail(error, ZNError(kZNConformErrorCode, tr("The change list “%1” is not UTF-8 text.").arg(name)));
    // Cleared only once the text has decoded: earlier failures leave the caller's list as it was,
    // while a file without rows leaves it empty.
    rows->clear();
    // Either character ends a line, so "\r\n" yields an extra empty piece, which the loop drops
    // along with the blank lines.
    static const QRegularExpression lineBreak(QStringLiteral("[\\r\\n]"));
    for (const QString& line : text.split(lineBreak)) {
        // Trimming serves the test alone. The row is kept as it stands, since its leading or
        // trailing tabs mark empty columns that count towards the five required.
        if (!line.trimmed().isEmpty())
            rows->append(line);
    }
    if (rows->isEmpty()) {
        qCInfo(lcSubtitleFormats, "Empty text file?");
        return fail(error, ZNError(kZNConformErrorCode, tr("The change list “%1” holds no rows.").arg(name)));
    }
    return true;
}

void ZNConformManager::openConformaliserFileFrom(const QString& path, ZNSessionDone done)
{
    QStringList rows;
    ZNError error;
    if (!readChangeList(path, &rows, &error)) {
        qCWarning(lcSubtitleFormats, "%s", qPrintable(error.message));
        done(false, error);
        return;
    }
    // Without a document or an open project the request ends as a cancellation, not as an error.
    ZNProject* project = m_znDocument ? m_znDocument->project() : nullptr;
    if (!project) {
        done(false, znUserCancelled());
        return;
    }
    // The window is kept for later change lists; each one replaces its validator and loader.
    if (!m_conformingWindowController)
        m_conformingWindowController = new ZNConformingWindowController(znSessionWindow(m_znDocument));
    // The loading thread reads its own copy: the project's may change meanwhile.
    auto option = std::make_shared<const ZNTimeCodeOption>(*project->timeCodeOption());
    // Read once, checked and loaded from the same reading.
    auto read = std::make_shared<const ZNConformRows>(std::move(rows), std::move(option));
    // Both are set before loading starts, because the load task fails if either is missing.
    // Sharing one row set spares a second parse.
    m_conformingWindowController->setValidator(std::make_shared<ZNConformDataValidatorForConformaliser>(read));
    m_conformingWindowController->setDataLoader(std::make_shared<ZNConformDataLoaderForConformaliser>(read));
    m_conformingWindowController->startLoadingConformingData(*m_znDocument);
    QPointer<ZNConformManager> guard(this);
    // Any code other than 1 counts as a cancellation.
    znOpenSessionSheet(m_conformingWindowController, [guard, done](int code) {
        if (!guard || !guard->m_conformingWindowController || code != 1) {
            done(false, znUserCancelled());
            return;
        }
        qCInfo(lcSubtitleFormats, "Start conforming...");
        // Applying starts on a later turn of the main queue, after this callback has returned. The
        // manager or window may disappear in between, so both are tested again.
        mainQueue().nextTurn([guard, done] {
            if (guard && guard->m_conformingWindowController)
                guard->startConforming(guard->m_conformingWindowController->lines(), done);
            else
                done(false, znUserCancelled());
        });
    });
}

void ZNConformManager::startConforming(std::vector<ZNConformResultItem> items, ZNSessionDone done)
{
    if (!m_znDocument) {
        done(false, znUserCancelled());
        return;
    }
    auto task = std::make_shared<ZNConformResultApplyTask>(m_znDocument.data());
    task->setConformResultItems(std::move(items));
    // The completion holds the document and not the manager, so it still works if the manager is
    // destroyed while the task runs.
    QPointer<Document> document = m_znDocument;
    znStartSessionTask(std::move(task), [document, done](bool ok, const ZNError& error) {
        // The refresh is posted before done is called, and only if the task succeeded and the
        // document still exists; done is called in either case.
        if (ok && document)
            NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNRefreshUserInterfaceNotification),
                                                     document->notificationSender());
        done(ok, error);
    });
}

} // namespace zn
