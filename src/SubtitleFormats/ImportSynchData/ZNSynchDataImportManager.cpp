/*
 * Takes a caption-sync out file from the open panel to the document and lists the issues the
 * import raised. The manager asks for the file, then for line or word timings, and keeps both
 * answers until startApplyTask builds a task from them. If the task succeeds with issues, they go
 * to a window that the manager makes on first need and reuses. That window looks up each issue's
 * line by its object ID, greys out rows whose line is gone and hands the lines of selected rows to
 * a callback. The callback and the row-height query are kept in the manager too, so a window made
 * later still gets them.
 */
#include "SubtitleFormats/ImportSynchData/ZNSynchDataImportManager.h"

#include "Document/Document.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProject.h"
#include "Platform/AlertService.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"
#include "SubtitleFormats/ImportSynchData/ZNPSyncOutFileApplyTask.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPalette>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace zn {

namespace {

// The script editor's notice that lines changed.
constexpr const char* kLinesChangedNotification = "SearchWindowShouldReloadLinesNotification";
// A script row of one line of text.
constexpr int kSingleRowHeight = 21;
// What a cell keeps beside its text.
constexpr int kColumnMargin = 65;
constexpr int kLineSpacing = 2;

} // namespace

ZNCaptionSyncIssueNavigationWindowController::ZNCaptionSyncIssueNavigationWindowController(Document& document,
                                                                                           QWidget* parent)
    : QDialog(parent), m_document(&document)
{
    setObjectName(QStringLiteral("ZNCaptionSyncIssueNavigationWindowController"));
    setWindowTitle(tr("Caption Sync Issues"));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    m_table = new QTableWidget(0, 3, this);
    m_table->setObjectName(QStringLiteral("issueTableView"));
    m_table->setHorizontalHeaderLabels({tr("Time"), tr("Line"), tr("Issue")});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->setVisible(false);
    // A style's own minimum can be larger than one text row and would then hold the rows taller
    // than updateRowHeights asks.
    m_table->verticalHeader()->setMinimumSectionSize(kSingleRowHeight);
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(m_table);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setObjectName(QStringLiteral("closeButton"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    layout->addWidget(buttons);
    resize(720, 360);
    connect(m_table, &QTableWidget::itemSelectionChanged, this, [this] { selectionDidChange(); });
    // A narrower or wider column wraps its texts again.
    connect(m_table->horizontalHeader(), &QHeaderView::sectionResized, this, [this] { updateRowHeights(); });
    // The observer may be called when the window is already gone; the QPointer is null by then and
    // the call does nothing.
    QPointer<ZNCaptionSyncIssueNavigationWindowController> guard(this);
    m_observer = NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kLinesChangedNotification), document.notificationSender(), [guard](const Notification&) {
            if (guard)
                guard->validateIssues();
        });
}

ZNCaptionSyncIssueNavigationWindowController::~ZNCaptionSyncIssueNavigationWindowController()
{
    NotificationCenter::defaultCenter().removeObserver(m_observer);
}

void ZNCaptionSyncIssueNavigationWindowController::setIssues(std::vector<ZNCaptionSyncIssue> issues)
{
    // Table row n stands for m_issues[n] in validateIssues, heightOfRow and selectionDidChange, so
    // the table must stay unsorted and the two must be replaced together.
    m_issues = std::move(issues);
    // A row kept selected from the last list would stand for another issue now.
    m_table->clearSelection();
    m_table->setRowCount(int(m_issues.size()));
    for (int row = 0; row < int(m_issues.size()); ++row) {
        const ZNCaptionSyncIssue& issue = m_issues[std::size_t(row)];
        m_table->setItem(row, 0, new QTableWidgetItem(issue.startTimecode));
        m_table->setItem(row, 1, new QTableWidgetItem(issue.text));
        m_table->setItem(row, 2, new QTableWidgetItem(issue.message));
    }
    // Colours the cells, so it has to come after the items are set.
    validateIssues();
    updateRowHeights();
}

void ZNCaptionSyncIssueNavigationWindowController::setMultipleLinesQuery(MultipleLinesQuery query)
{
    m_multipleLines = std::move(query);
    updateRowHeights();
}

void ZNCaptionSyncIssueNavigationWindowController::showEvent(QShowEvent* event)
{
    // The script's choice may have changed since the list was made.
    updateRowHeights();
    QDialog::showEvent(event);
}

int ZNCaptionSyncIssueNavigationWindowController::recommendedHeightOf(const QString& text, int width, const QFont* font)
{
    if (width <= 0 || text.isEmpty())
        return kSingleRowHeight;
    const QFontMetrics metrics(font ? *font : QApplication::font("QAbstractItemView"));
    const QRect bounds =
        metrics.boundingRect(QRect(0, 0, width, std::numeric_limits<int>::max() / 2), Qt::TextWordWrap, text);
    // Line spacing between the wrapped lines, as the script's rows have.
    const int lines = std::max(1, (bounds.height() + metrics.leading()) / std::max(1, metrics.lineSpacing()));
    // Adding the leading that the last line lacks makes the division come out whole: a height of
    // 46 with leading 2 and line spacing 16 gives (46 + 2) / 16 = 3 lines, and the row becomes 46
    // + 2 * 2 = 50.
    return std::max(kSingleRowHeight, bounds.height() + (lines - 1) * kLineSpacing);
}

int ZNCaptionSyncIssueNavigationWindowController::heightOfRow(int row) const
{
    if (!multipleLines() || row < 0 || row >= int(m_issues.size()))
        return kSingleRowHeight;
    QFont bold = QApplication::font();
    bold.setBold(true);
    const ZNCaptionSyncIssue& issue = m_issues[std::size_t(row)];
    // The text wraps at the column's width less the margin, 235 for a column of 300. A column of
    // 65 or less leaves no width, and recommendedHeightOf answers with a single row.
    return std::max(recommendedHeightOf(issue.text, m_table->columnWidth(1) - kColumnMargin, &bold),
                    recommendedHeightOf(issue.message, m_table->columnWidth(2) - kColumnMargin, &bold));
}

void ZNCaptionSyncIssueNavigationWindowController::updateRowHeights()
{
    const bool wrap = multipleLines();
    m_table->setWordWrap(wrap);
    m_table->setTextElideMode(wrap ? Qt::ElideNone : Qt::ElideRight);
    for (int row = 0; row < m_table->rowCount(); ++row)
        m_table->setRowHeight(row, heightOfRow(row));
}

// Works out every issue afresh, so a row greyed out earlier turns normal again if its line can be
// found once more. Without a document or context all rows are greyed out.
void ZNCaptionSyncIssueNavigationWindowController::validateIssues()
{
    ObjectContext* context = m_document ? m_document->managedObjectContext() : nullptr;
    const QPalette palette = QApplication::palette();
    for (std::size_t row = 0; row < m_issues.size(); ++row) {
        ZNCaptionSyncIssue& issue = m_issues[row];
        ManagedObject* line = context ? context->objectWithId(issue.filmedLineObjectID) : nullptr;
        issue.valid = line && !line->isDeleted();
        const QColor color = palette.color(issue.valid ? QPalette::Active : QPalette::Disabled, QPalette::Text);
        for (int column = 0; column < m_table->columnCount(); ++column)
            if (QTableWidgetItem* item = m_table->item(int(row), column))
                item->setForeground(color);
    }
}

void ZNCaptionSyncIssueNavigationWindowController::selectionDidChange()
{
    ObjectContext* context = m_document ? m_document->managedObjectContext() : nullptr;
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    // An empty selection leaves the script's own selection alone. This is also where the
    // clearSelection call in setIssues ends up.
    if (rows.isEmpty() || !context || !m_select)
        return;
    std::vector<ManagedObject*> lines;
    for (const QModelIndex& index : rows) {
        const ZNCaptionSyncIssue& issue = m_issues[std::size_t(index.row())];
        // valid dates from the last validateIssues call, so the line is looked up again and its
        // deletion checked before it is handed on.
        ManagedObject* line = issue.valid ? context->objectWithId(issue.filmedLineObjectID) : nullptr;
        if (line && !line->isDeleted() && dynamic_cast<ZNFilmedLine*>(line))
            lines.push_back(line);
    }
    // Called even when none of the selected rows has a line left; the list is then empty.
    m_select(lines);
}

ZNSynchDataImportManager::ZNSynchDataImportManager(Document& document, UserDefaults& defaults, QObject* parent)
    : QObject(parent), m_document(&document), m_defaults(defaults)
{
}

ZNSynchDataImportManager::~ZNSynchDataImportManager()
{
    // The window's parent is the session window, not this manager, so it has to be deleted here.
    // If the parent has already deleted it, the pointer is null and delete does nothing.
    delete m_issueWindow.data();
}

void ZNSynchDataImportManager::setMultipleLinesQuery(
    ZNCaptionSyncIssueNavigationWindowController::MultipleLinesQuery query)
{
    m_multipleLines = std::move(query);
    if (m_issueWindow)
        m_issueWindow->setMultipleLinesQuery(m_multipleLines);
}

void ZNSynchDataImportManager::setLineSelector(ZNCaptionSyncIssueNavigationWindowController::LineSelector selector)
{
    m_select = std::move(selector);
    if (m_issueWindow)
        m_issueWindow->setLineSelector(m_select);
}

void ZNSynchDataImportManager::startOutFileImportSessionWithLineGeneration(bool, ZNSheetAnswer answer)
{
    OpenPanelRequest request;
    request.title = tr("Import");
    request.nameFilters = {tr("Caption sync out files (*.out *.znsync)")};
    QPointer<ZNSynchDataImportManager> guard(this);
    FileDialogService::instance().open(request, znSessionWindow(m_document), [guard, answer](const QStringList& paths) {
        if (!guard || paths.isEmpty()) {
            answer(false);
            return;
        }
        // The question is asked in a later turn of the main queue, after the panel's callback has
        // returned. The manager may go in between, hence the second test of guard; answer is
        // called on each path.
        mainQueue().nextTurn([guard, answer, path = paths.front()] {
            if (guard)
                guard->importPSyncOutFile(path, answer);
            else
                answer(false);
        });
    });
}

void ZNSynchDataImportManager::importPSyncOutFile(const QString& path, ZNSheetAnswer answer)
{
    AlertRequest request;
    request.title = tr("Import CaptionSynch Output");
    request.message = tr("Do you want to apply line time only or to apply word time as well?");
    request.buttons = {tr("Line"), tr("Word"), tr("Cancel")};
    request.style = AlertRequest::Style::Informational;
    request.showsSuppressionButton = true;
    request.suppressionTitle = tr("Save a debug report on the Desktop");
    request.suppressionInitiallyChecked = m_defaults.boolForKey(kZNDebugSaveSyncInfoKey);
    QPointer<ZNSynchDataImportManager> guard(this);
    // Button 0 is "Line", 1 is "Word" and 2 is "Cancel"; a negative index counts as cancelled too.
    // On cancel nothing is stored, neither the path nor the debug switch.
    AlertService::instance().ask(request, znSessionWindow(m_document), [guard, path, answer](AlertResponse response) {
        if (!guard || response.button < 0 || response.button > 1) {
            answer(false);
            return;
        }
        guard->m_defaults.setBool(kZNDebugSaveSyncInfoKey, response.suppressed);
        guard->m_path = path;
        guard->m_wordTimings = response.button == 1;
        answer(true);
    });
}

void ZNSynchDataImportManager::startApplyTask(ZNSessionDone done)
{
    // The path is empty until a question has been answered, and again once a task has used it. The
    // caller then gets the user-cancelled error.
    if (!m_document || m_path.isEmpty()) {
        done(false, znUserCancelled());
        return;
    }
    auto task = std::make_shared<ZNPSyncOutFileApplyTask>(m_document.data());
    task->setFileURL(m_path);
    task->setShouldApplyWordTimings(m_wordTimings);
    task->setSaveDebugInfo(m_defaults.boolForKey(kZNDebugSaveSyncInfoKey));
    task->setSimilarity(m_similarity);
    task->setProjectNameForPrint(m_document->projectNameForPrint());
    if (ZNProject* project = m_document->project())
        task->setDocumentStartOffsetTime(project->masterStartOffsetTime());
    // One answer serves one task: a second call without a new question finds no path and ends as
    // cancelled.
    m_path.clear();
    QPointer<ZNSynchDataImportManager> guard(this);
    // The callback holds the task weakly, so it doesn't itself keep the task alive. done is called
    // even if the task or the manager has gone; only the issue window is then left out.
    std::weak_ptr<ZNPSyncOutFileApplyTask> weak = task;
    znStartSessionTask(std::move(task), [guard, weak, done](bool ok, const ZNError& error) {
        if (const auto finished = weak.lock(); ok && guard && finished)
            guard->showIssueNavigationWindowIfRequired(*finished);
        done(ok, error);
    });
}

void ZNSynchDataImportManager::showIssueNavigationWindowIfRequired(const ZNPSyncOutFileApplyTask& task)
{
    // An import without issues returns here, so a window still open from an earlier one keeps its
    // list.
    if (task.issues().empty() || !m_document)
        return;
    if (!m_issueWindow) {
        m_issueWindow = new ZNCaptionSyncIssueNavigationWindowController(*m_document, znSessionWindow(m_document));
        m_issueWindow->setLineSelector(m_select);
        m_issueWindow->setMultipleLinesQuery(m_multipleLines);
    }
    m_issueWindow->setIssues(task.issues());
    m_issueWindow->show();
    m_issueWindow->raise();
}

} // namespace zn
