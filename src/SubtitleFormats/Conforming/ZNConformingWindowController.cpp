/*
 * Builds the review dialog in code and runs it from loading to the final answer. A load task
 * delivers the items, setLines stores them in m_lines, and the table model and the preview then
 * work on pointers into that vector, so they have to be detached before it changes. Selection
 * travels both ways: a click in the preview selects table rows, and the table's selection change
 * hands the matching items back to the preview. The Conform button follows the validation result,
 * and accepting goes through a summary of the chosen actions before the dialog ends.
 */
#include "SubtitleFormats/Conforming/ZNConformingWindowController.h"

#include "Document/Document.h"
#include "Platform/AlertService.h"
#include "Platform/MainQueue.h"
#include "SubtitleFormats/Conforming/ZNConformDataLoadTask.h"
#include "SubtitleFormats/Conforming/ZNConformItemTable.h"
#include "SubtitleFormats/ZNSubtitleSession.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <vector>

namespace zn {

ZNConformingWindowController::ZNConformingWindowController(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ZNConformingWindowController"));
    setWindowTitle(tr("Conform to a Change List"));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(tr("Choose what happens to each line and marker of the change list."), this);
    layout->addWidget(title);

    m_conformItemArrayController = new ZNConformItemTableModel(this);
    m_conformItemTableView = new QTableView(this);
    m_conformItemTableView->setObjectName(QStringLiteral("conformItemTableView"));
    m_conformItemTableView->setModel(m_conformItemArrayController);
    // setItemDelegateForColumn does not take ownership, so the table is also made the delegate's
    // parent and deletes it.
    m_conformItemTableView->setItemDelegateForColumn(ZNConformItemTableModel::ActionColumn,
                                                     new ZNConformActionDelegate(m_conformItemTableView));
    m_conformItemTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_conformItemTableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // CurrentChanged opens the action editor as soon as its cell becomes current, so a choice
    // needs no double click first.
    m_conformItemTableView->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked |
                                            QAbstractItemView::DoubleClicked);
    m_conformItemTableView->verticalHeader()->setVisible(false);
    m_conformItemTableView->verticalHeader()->setDefaultSectionSize(26);
    m_conformItemTableView->setWordWrap(false);
    QHeaderView* header = m_conformItemTableView->horizontalHeader();
    header->setSectionResizeMode(ZNConformItemTableModel::TextColumn, QHeaderView::Stretch);
    header->resizeSection(ZNConformItemTableModel::CharacterColumn, 110);
    header->resizeSection(ZNConformItemTableModel::InColumn, 190);
    header->resizeSection(ZNConformItemTableModel::OutColumn, 190);
    header->resizeSection(ZNConformItemTableModel::ResultColumn, 80);
    header->resizeSection(ZNConformItemTableModel::ActionColumn, 130);
    layout->addWidget(m_conformItemTableView, 1);

    m_previewView = new ZNConformingPreviewView(this);
    m_previewView->setDelegate(this);
    m_previewView->setFixedHeight(90);
    layout->addWidget(m_previewView);

    m_progressIndicator = new QProgressBar(this);
    m_progressIndicator->setObjectName(QStringLiteral("progressIndicator"));
    // A range of 0 to 0 makes Qt show a busy bar without a percentage, as no progress value is
    // reported here.
    m_progressIndicator->setRange(0, 0);
    m_progressIndicator->setTextVisible(false);
    m_progressIndicator->setVisible(false);
    layout->addWidget(m_progressIndicator);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* cancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    m_conformButton = buttons->addButton(tr("Conform"), QDialogButtonBox::AcceptRole);
    m_conformButton->setObjectName(QStringLiteral("conformButton"));
    m_conformButton->setDefault(true);
    m_conformButton->setEnabled(false);
    layout->addWidget(buttons);
    connect(cancel, &QPushButton::clicked, this, [this] { cancelConform(); });
    connect(m_conformButton, &QPushButton::clicked, this, [this] { startConform(); });
    connect(m_conformItemArrayController, &ZNConformItemTableModel::selectedActionDidChange, this,
            [this](int row) { selectedActionDidChange(row); });
    // The selection model is created by setModel, so this connection has to come after it; setting
    // another model later would leave it on the old selection model.
    connect(m_conformItemTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { tableViewSelectionDidChange(); });
    resize(980, 600);
}

ZNConformingWindowController::~ZNConformingWindowController() = default;

// Flag and button change together here, so canConform() agrees with what the user can press.
void ZNConformingWindowController::setCanConform(bool can)
{
    m_canConform = can;
    m_conformButton->setEnabled(can);
}

// Can be called again while a load is running. Each call raises m_loadGeneration and its callback
// remembers the value it got: if load 2 starts before load 1 ends, the callback of load 1 finds 1
// against 2 and returns without touching the dialog.
void ZNConformingWindowController::startLoadingConformingData(Document& document)
{
    setCanConform(false);
    // The model and the preview's item list point into m_lines, so both are emptied before the
    // vector is cleared; the other order would leave them with pointers to destroyed items.
    m_conformItemArrayController->setItems(nullptr);
    m_previewView->setConformResultItems({});
    m_previewView->setOneSecondInPoints(0.0);
    m_lines.clear();
    m_loading = true;
    m_progressIndicator->setVisible(true);
    const quint64 generation = ++m_loadGeneration;
    auto task = std::make_shared<ZNConformDataLoadTask>(&document);
    task->setShouldShowProgress(false);
    task->setValidator(m_validator);
    task->setDataLoader(m_dataLoader);
    QPointer<ZNConformingWindowController> guard(this);
    // The callback holds the task weakly so that it does not itself keep the task alive, and holds
    // the dialog through a QPointer because the dialog may be deleted before the task ends.
    std::weak_ptr<ZNConformDataLoadTask> weak = task;
    znStartSessionTask(std::move(task), [guard, weak, generation](bool, const ZNError&) {
        const auto finished = weak.lock();
        if (!guard || generation != guard->m_loadGeneration)
            return;
        // A task that is already gone counts as an empty, invalid result, so the loading state
        // still ends and loadingDidEnd is still emitted.
        if (!finished) {
            guard->setLines({}, false, QString());
            return;
        }
        guard->setLines(finished->takeItems(), finished->valid(), finished->validationResultMessage());
    });
}

// Ends a load. The items are moved into m_lines first and pointers are taken only afterwards,
// since the model and the preview need addresses that stay valid until the next load.
void ZNConformingWindowController::setLines(std::vector<ZNConformResultItem> items, bool valid, const QString& message)
{
    m_loading = false;
    m_progressIndicator->setVisible(false);
    m_lines = std::move(items);
    m_conformItemArrayController->setItems(&m_lines);
    std::vector<const ZNConformResultItem*> shown;
    double minimum = std::numeric_limits<double>::max();
    double maximum = std::numeric_limits<double>::lowest();
    for (const ZNConformResultItem& item : m_lines) {
        shown.push_back(&item);
        // Missing items are still handed to the preview but do not widen its time range.
        if (item.missing())
            continue;
        // Both the old and the new place must fit: an item moved from 10–12 s to 15–17 s stretches
        // the range to 10–17 s.
        minimum = std::min({minimum, item.originalInTime(), item.changedInTime()});
        maximum = std::max({maximum, item.originalOutTime(), item.changedOutTime()});
    }
    m_previewView->setConformResultItems(std::move(shown));
    m_previewView->setMinimumTime(minimum);
    m_previewView->setMaximumTime(maximum);
    // The scale is worked out from the two limits, so it has to follow both setters.
    m_previewView->fitToMinMaxTimeRange();
    m_previewView->update();
    // With invalid data the button stays disabled until the user answers Proceed in the alert
    // below.
    setCanConform(valid);
    if (!valid)
        showInvalidAlert(message);
    emit loadingDidEnd();
}

void ZNConformingWindowController::startConform()
{
    askConfirmation();
}

void ZNConformingWindowController::cancelConform()
{
    done(0);
}

// Counts what the chosen actions would do and asks before accepting. With one missing item, one
// Drop, two Conform and one item with another action, the message reports 1 dropped, 2 moved and a
// total of 4.
void ZNConformingWindowController::askConfirmation()
{
    std::size_t dropped = 0;
    std::size_t moved = 0;
    std::size_t total = 0;
    for (const ZNConformResultItem& item : m_lines) {
        if (item.missing())
            continue;
        ++total;
        switch (item.selectedAction()) {
        case ZNConformAction::Drop:
            ++dropped;
            break;
        case ZNConformAction::Conform:
        case ZNConformAction::AnchorIn:
        case ZNConformAction::AnchorOut:
            ++moved;
            break;
        default:
            break;
        }
    }
    // Nothing would be dropped or moved, so there is nothing to confirm and the dialog accepts at
    // once.
    if (dropped == 0 && moved == 0) {
        done(1);
        return;
    }
    AlertRequest request;
    request.title = tr("Project will change");
    request.message = tr("%1 lines and markers will be dropped and %2 will be moved. The total number of lines and "
                         "markers is %3.\nDo you really want to make these changes?")
                          .arg(dropped)
                          .arg(moved)
                          .arg(total);
    request.buttons = {tr("Conform"), tr("Review")};
    request.style = AlertRequest::Style::Warning;
    QPointer<ZNConformingWindowController> guard(this);
    // Button numbers follow the order of request.buttons, so 0 is Conform; with any other answer
    // the dialog stays open for more changes.
    AlertService::instance().ask(request, this, [guard](AlertResponse response) {
        if (guard && response.button == 0)
            guard->done(1);
    });
}

// Proceed only enables the Conform button and leaves the user in the review; any other answer
// closes the dialog with 0.
void ZNConformingWindowController::showInvalidAlert(const QString& message)
{
    AlertRequest request;
    request.title = tr("Invalid Input Conforming Data");
    request.message = message;
    request.buttons = {tr("Proceed"), tr("Cancel")};
    request.style = AlertRequest::Style::Warning;
    QPointer<ZNConformingWindowController> guard(this);
    AlertService::instance().ask(request, this, [guard](AlertResponse response) {
        if (!guard)
            return;
        if (response.button == 0) {
            guard->setCanConform(true);
            return;
        }
        // Closing is put off to a later turn of the main queue so that this answer callback can
        // return first; the dialog may be gone by then, hence the second check of the guard.
        mainQueue().nextTurn([guard] {
            if (guard)
                guard->done(0);
        });
    });
}

// The preview points at the same items the table edits, so a repaint is enough to show the new
// action; a negative row means no row and is ignored.
void ZNConformingWindowController::selectedActionDidChange(int row)
{
    if (row >= 0)
        m_previewView->update();
}

void ZNConformingWindowController::tableViewSelectionDidChange()
{
    std::vector<const ZNConformResultItem*> selected;
    for (const QModelIndex& index : m_conformItemTableView->selectionModel()->selectedRows())
        if (index.row() < int(m_lines.size()))
            selected.push_back(&m_lines[std::size_t(index.row())]);
    m_previewView->setSelectedResultItems(std::move(selected));
    m_previewView->update();
}

// Selects the rows whose identifiers were clicked, which in turn runs tableViewSelectionDidChange
// and updates the preview. The views in ids point into lineIDs and are used only during this call.
// The sort is required by the binary search below.
void ZNConformingWindowController::conformingPreviewView(ZNConformingPreviewView&, const QStringList& lineIDs)
{
    // Views, sorted: a long list's rows are matched without making a text per row.
    std::vector<QStringView> ids(lineIDs.begin(), lineIDs.end());
    std::sort(ids.begin(), ids.end());
    QItemSelection selection;
    for (std::size_t row = 0; row < m_lines.size(); ++row) {
        if (!std::binary_search(ids.begin(), ids.end(), m_lines[row].lineIDView()))
            continue;
        // One cell per row is enough, as the Rows flag below widens the selection to the full row.
        const QModelIndex index = m_conformItemArrayController->index(int(row), 0);
        selection.select(index, index);
    }
    QItemSelectionModel* model = m_conformItemTableView->selectionModel();
    // ClearAndSelect replaces the old selection, so a click that matches no row clears it.
    model->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Rows were added in ascending order, so the first index is the topmost match: for rows 4 and
    // 7 the table scrolls to 4.
    if (!selection.isEmpty())
        m_conformItemTableView->scrollTo(selection.indexes().front());
}

} // namespace zn
