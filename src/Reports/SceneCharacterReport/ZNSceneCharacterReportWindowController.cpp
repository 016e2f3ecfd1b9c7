/*
 * Runs the scene and character chart sheet: it restores the last choices, collects the matrix in a
 * task, previews it as a table and writes it as CSV. Showing the sheet starts the collection,
 * whose completion stores m_matrix and enables the controls; from then on a change of data type or
 * orientation only renders the stored matrix again. m_task marks the collection under way, and a
 * completion from any other task is ignored. Preview and export both take their rows from
 * rawExportData, so the file follows the choices on display.
 */
#include "Reports/SceneCharacterReport/ZNSceneCharacterReportWindowController.h"

#include "BackgroundTask/ZNBaseReadOnlyTask.h"
#include "Common/ZNDefaultsKeys.h"
#include "Document/Document.h"
#include "Document/ZNDocumentSheets.h"
#include "Models/ZNModelNotifications.h"
#include "Platform/AlertService.h"
#include "Platform/MainQueue.h"
#include "Platform/UserDefaults.h"
#include "Reports/ReportsLog.h"
#include "Reports/ZNReportSheet.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QVBoxLayout>

#include <atomic>

namespace zn {

namespace {

// The data type is remembered by name, not by index, through the two name functions of
// ZNSceneCharacterMatrix.
const QString kDataTypeKey = QStringLiteral("scene_char_mat_export_data_type_name");
const QString kFormatKey = QStringLiteral("scene_char_mat_export_format_name");
const QString kRowKey = QStringLiteral("zn_scene_char_mat_row");

} // namespace

// Collects the matrix on the task's copy of the project.
class ZNSceneCharacterMatrixCollectTask : public ZNBaseReadOnlyTask {
public:
    using ZNBaseReadOnlyTask::ZNBaseReadOnlyTask;

    // Success means that matrix is filled; a missing context or a raised stop leaves it empty.
    bool taskMain() override
    {
        ObjectContext* context = childManagedObjectContext();
        if (!context)
            return false;
        matrix = ZNSceneCharacterMatrix::collect(*context, stop);
        return matrix.has_value();
    }

    // Raised by the window and polled by collect while it runs, hence atomic.
    std::atomic_bool stop{false};
    // Written by taskMain and moved out by the window's completion, so it is good for one use.
    std::optional<ZNSceneCharacterMatrix> matrix;
};

// Builds the controls with export and data type disabled, as there is nothing to show until
// endCollecting. The order of the orientation entries matters: 0 is characters in rows and 1 is
// scenes in rows, and other methods compare against these numbers.
ZNSceneCharacterReportWindowController::ZNSceneCharacterReportWindowController(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ZNSceneCharacterReportWindowController"));
    setWindowTitle(tr("Scene and Character Matrix"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_dataType = new QComboBox(this);
    m_dataType->addItems(ZNSceneCharacterMatrix::dataTypeTitles());
    m_orientation = new QComboBox(this);
    m_orientation->addItems({tr("Characters in rows"), tr("Scenes in rows")});
    m_format = new QComboBox(this);
    m_format->addItem(QStringLiteral("CSV"));
    form->addRow(tr("Data:"), m_dataType);
    form->addRow(tr("Rows:"), m_orientation);
    form->addRow(tr("Format:"), m_format);
    layout->addLayout(form);
    m_table = new QTableWidget(this);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->setVisible(false);
    layout->addWidget(m_table, 1);
    auto* bottom = new QHBoxLayout;
    m_progress = new QProgressBar(this);
    // An equal minimum and maximum makes the bar a busy indicator without a percentage.
    m_progress->setRange(0, 0);
    m_progress->setMaximumWidth(160);
    bottom->addWidget(m_progress);
    bottom->addStretch(1);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    m_exportButton = new QPushButton(tr("Export…"), this);
    m_exportButton->setDefault(true);
    bottom->addWidget(cancel);
    bottom->addWidget(m_exportButton);
    layout->addLayout(bottom);
    resize(900, 560);

    // activated is emitted for a user's choice but not for setCurrentIndex, so restoring the saved
    // choices does not render a preview, and the setters below have to call reloadPreviewData
    // themselves.
    connect(m_dataType, &QComboBox::activated, this, [this] { reloadPreviewData(); });
    connect(m_orientation, &QComboBox::activated, this, [this] { reloadPreviewData(); });
    // The format is kept apart from the list because a remembered value may be an index the list
    // has no entry for.
    connect(m_format, &QComboBox::activated, this, [this](int index) { m_indexOfSelectedFormat = index; });
    connect(cancel, &QPushButton::clicked, this, &ZNSceneCharacterReportWindowController::cancelExport);
    connect(m_exportButton, &QPushButton::clicked, this, &ZNSceneCharacterReportWindowController::confirmExport);
    m_exportButton->setEnabled(false);
    m_dataType->setEnabled(false);
}

// The task can outlive the window, so it is told to stop; its completion then finds the guarded
// pointer null and does nothing.
ZNSceneCharacterReportWindowController::~ZNSceneCharacterReportWindowController()
{
    if (m_task)
        m_task->stop = true;
}

// Uses the defaults object set on this window if there is one, otherwise the shared standard one.
UserDefaults& ZNSceneCharacterReportWindowController::defaults() const
{
    return m_defaults ? *m_defaults : UserDefaults::standard();
}

int ZNSceneCharacterReportWindowController::indexOfSelectedDataType() const
{
    return m_dataType->currentIndex();
}

void ZNSceneCharacterReportWindowController::setIndexOfSelectedDataType(int type)
{
    m_dataType->setCurrentIndex(type);
    reloadPreviewData();
}

int ZNSceneCharacterReportWindowController::selectedRowData() const
{
    return m_orientation->currentIndex();
}

void ZNSceneCharacterReportWindowController::setSelectedRowData(int orientation)
{
    m_orientation->setCurrentIndex(orientation);
    reloadPreviewData();
}

QString ZNSceneCharacterReportWindowController::selectedFormatName() const
{
    // The one format offered; a remembered index past it falls back to it.
    return QStringLiteral("CSV");
}

void ZNSceneCharacterReportWindowController::loadLastSelectionFromUserDefaults()
{
    m_dataType->setCurrentIndex(ZNSceneCharacterMatrix::dataTypeForStoredName(defaults().stringForKey(kDataTypeKey)));
    // "xlsx" selects a format the list does not offer; the chart is written as CSV then.
    m_indexOfSelectedFormat = defaults().stringForKey(kFormatKey) == u"xlsx" ? 1 : 0;
    const qint64 row = defaults().integerForKey(kRowKey);
    // Any stored value other than 1 selects characters in rows.
    m_orientation->setCurrentIndex(row == 1 ? 1 : 0);
}

// Called when an export is confirmed, not on cancel, so a cancelled sheet leaves the remembered
// choices alone. A remembered "xlsx" is written back as such unless the user picks an entry in the
// format list.
void ZNSceneCharacterReportWindowController::saveLastSelectionToUserDefaults()
{
    defaults().setString(kDataTypeKey, ZNSceneCharacterMatrix::storedNameForDataType(indexOfSelectedDataType()));
    defaults().setString(kFormatKey, m_indexOfSelectedFormat == 1 ? QStringLiteral("xlsx") : QStringLiteral("csv"));
    defaults().setInteger(kRowKey, selectedRowData());
    defaults().sync();
}

void ZNSceneCharacterReportWindowController::showSceneCharacterReportSheet()
{
    // The choices are restored first, so that the preview made at the end of the collection
    // already uses them.
    loadLastSelectionFromUserDefaults();
    // A forced close takes the same path as the Cancel button.
    m_forceCloseObserver = znObserveForceClose(*this, m_document.data(), [this] { cancelExport(); });
    znShowReportSheet(*this, m_document.data());
    beginCollecting();
}

// Starts a new collection and locks the controls until it ends. A collection still running is told
// to stop, and replacing m_task makes its completion count as outdated.
void ZNSceneCharacterReportWindowController::beginCollecting()
{
    m_progress->setVisible(true);
    m_exportButton->setEnabled(false);
    m_dataType->setEnabled(false);
    m_orientation->setEnabled(false);
    if (m_task)
        m_task->stop = true;
    if (!m_document)
        return;
    m_document->managedObjectContext()->processPendingChanges();
    auto task = std::make_shared<ZNSceneCharacterMatrixCollectTask>();
    m_task = task;
    task->setZnDocument(m_document.data());
    QPointer<ZNSceneCharacterReportWindowController> self(this);
    // The task holds its completion block, so a strong pointer to the task inside the block would
    // keep both alive for good.
    std::weak_ptr<ZNSceneCharacterMatrixCollectTask> weak = task;
    task->setCompletionBlock([self, weak](bool, const ZNError&) {
        auto finished = weak.lock();
        // Drops the result if the window is gone, the sheet was cancelled (m_task is null) or a
        // newer collection took over.
        if (!self || !finished || self->m_task != finished)
            return;
        // Cleared before the controls are enabled, because confirmExport refuses to run while
        // m_task is set.
        self->m_task.reset();
        if (finished->stop || !finished->matrix)
            return; // a cancelled collection leaves the rows as they were
        self->m_matrix = std::move(finished->matrix);
        self->endCollecting();
    });
    task->start();
}

void ZNSceneCharacterReportWindowController::endCollecting()
{
    m_progress->setVisible(false);
    m_exportButton->setEnabled(true);
    m_dataType->setEnabled(true);
    m_orientation->setEnabled(true);
    reloadPreviewData();
}

// The matrix is stored with scenes in rows, so orientation 0, characters in rows, asks for the
// transposed form. The unit line default is read on each call, so a changed setting shows at the
// next render.
std::vector<QStringList> ZNSceneCharacterReportWindowController::rawExportData() const
{
    if (!m_matrix)
        return {};
    return m_matrix->rawExportData(indexOfSelectedDataType(), selectedRowData() == 0,
                                   defaults().boolForKey(kZNUnitLinePerScriptLineKey));
}

// Rebuilds the table, with the first row as column titles and the rest as body. With 2 characters,
// 5 scenes and no unassigned lines there are 1 + 3 + 5 + 1 = 10 rows of 3 + 2 + 1 = 6 fields, so
// the table shows 9 by 6, or 5 by 10 when transposed.
void ZNSceneCharacterReportWindowController::reloadPreviewData()
{
    m_previewData = rawExportData();
    m_table->clear();
    const QStringList header = m_previewData.empty() ? QStringList() : m_previewData.front();
    m_table->setColumnCount(int(header.size()));
    m_table->setRowCount(m_previewData.size() < 2 ? 0 : int(m_previewData.size() - 1));
    // The first title is chosen for the table alone; the rows themselves keep the title from the
    // matrix.
    for (qsizetype c = 0; c < header.size(); ++c)
        m_table->setHorizontalHeaderItem(
            int(c),
            new QTableWidgetItem(c == 0 ? (selectedRowData() == 1 ? tr("Scene") : tr("Character")) : header[c]));
    for (std::size_t r = 1; r < m_previewData.size(); ++r)
        for (qsizetype c = 0; c < header.size(); ++c)
            m_table->setItem(int(r - 1), int(c), new QTableWidgetItem(m_previewData[r].value(c)));
}

// The stop flag is raised before the pointer is dropped, since afterwards the task can't be
// reached from here. With m_task null its late completion is ignored. Calling this again is
// harmless.
void ZNSceneCharacterReportWindowController::cancelExport()
{
    if (m_task)
        m_task->stop = true;
    m_task.reset();
    m_forceCloseObserver = ScopedObserver();
    hide();
}

void ZNSceneCharacterReportWindowController::confirmExport()
{
    // Nothing is exported while a collection runs or before one has succeeded.
    if (m_task || !m_matrix)
        return;
    saveLastSelectionToUserDefaults();
    // The rows are copied before the save panel opens, so what is written matches the choices at
    // the moment of confirming.
    const std::vector<QStringList> rows = rawExportData();
    m_forceCloseObserver = ScopedObserver();
    hide();
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNVideoShouldPauseNotification), this);
    SavePanelRequest request;
    // Both arguments are filled in by one call, so a project name that contains a marker such as
    // %2 is left as it is.
    request.suggestedName =
        QStringLiteral("%1_%2").arg(m_document ? m_document->projectNameForPrint() : QString(), tr("Gridlore"));
    request.nameFilters = {QStringLiteral("CSV (*.csv)")};
    QPointer<ZNSceneCharacterReportWindowController> self(this);
    FileDialogService::instance().save(request, m_document ? m_document->windowForSheet() : nullptr,
                                       [self, rows](const QString& path) {
                                           if (!self || path.isEmpty())
                                               return;
                                           // The write is queued rather than done inside the
                                           // panel's callback, and the window may be gone by then,
                                           // so it is checked a second time.
                                           mainQueue().nextTurn([self, rows, path] {
                                               if (self)
                                                   self->startExportToURL(path, rows);
                                           });
                                       });
}

// Writes the rows and returns whether the file was committed. A failure is logged in any case, but
// the alert needs a document to show it on.
bool ZNSceneCharacterReportWindowController::startExportToURL(const QString& path, const std::vector<QStringList>& rows)
{
    qCInfo(lcReports) << "Start export to" << path;
    const QByteArray csv = ZNSceneCharacterMatrix::csvData(rows);
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target only on commit. A failed open
    // or a short write skips the commit, so an existing file at the path keeps its content.
    if (file.open(QIODevice::WriteOnly) && file.write(csv) == csv.size() && file.commit()) {
        // The reveal callback is optional and runs only once the finished file is in place.
        if (m_reveal)
            m_reveal(path);
        return true;
    }
    qCWarning(lcReports) << "Failed to write the chart" << path << file.errorString();
    if (m_document)
        m_document->sheets().showAlertMessageInformativeMessage(tr("Failed to export report"), file.errorString());
    return false;
}

} // namespace zn
