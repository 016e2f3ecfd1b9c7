/*
 * Runs the sheet where the user picks characters for a recording session and passes the choice to
 * a filter callback. The manager builds the dialog, which fetches the project's characters and
 * shows each with its progress in a sortable table. Its buttons only end the dialog with an answer
 * code; the manager reads that code in the finished signal and calls the filter with the selected
 * characters, or with no value to show everyone. The dialog keeps a reference to its manager, so
 * it must not outlive it.
 */
#include "MainWindow/ZNWorkflowManager.h"

#include "Document/Document.h"
#include "MainWindow/MainWindowLog.h"
#include "Models/ZNCharacter.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace zn {

namespace {

// Sorts a table column by the number in the text ("33.3%"), with "No Lines" first.
class ProgressCell : public QTableWidgetItem {
public:
    // The text is what the cell shows and the value is what it sorts by. As text "100%" would come
    // before "33.3%"; as numbers 0.333 comes before 1.0.
    ProgressCell(const QString& text, double value) : QTableWidgetItem(text), m_value(value) { }
    bool operator<(const QTableWidgetItem& other) const override
    {
        // Qt hands over the base type, so a cell of another kind falls back to the ordinary text
        // comparison.
        const auto* cell = dynamic_cast<const ProgressCell*>(&other);
        return cell ? m_value < cell->m_value : QTableWidgetItem::operator<(other);
    }

private:
    double m_value;
};

// Role under which a name cell keeps its index into m_items, which stays right when sorting moves
// the row.
constexpr int kRowRole = Qt::UserRole + 1;

} // namespace

ZNCharacterRecordingSessionStartWindowController::ZNCharacterRecordingSessionStartWindowController(
    ZNWorkflowManager& manager, QWidget* parent)
    : QDialog(parent), m_manager(manager)
{
    setObjectName(QStringLiteral("ZNCharacterRecordingSessionStartWindowController"));
    setWindowTitle(tr("Character Recording Session"));
    resize(480, 420);
    // Without a context the list stays empty and the table opens with no rows.
    if (ObjectContext* context = manager.znDocument().managedObjectContext()) {
        std::vector<ZNCharacter*> all = context->fetch<ZNCharacter>();
        // A character without a name compares as an empty string, and equal names keep their fetch
        // order.
        std::stable_sort(all.begin(), all.end(), [](const ZNCharacter* a, const ZNCharacter* b) {
            return a->name().value_or(QString()).localeAwareCompare(b->name().value_or(QString())) < 0;
        });
        for (ZNCharacter* character : all)
            m_items.emplace_back(character);
    }

    auto* layout = new QVBoxLayout(this);
    m_table = new QTableWidget(static_cast<int>(m_items.size()), 2, this);
    m_table->setObjectName(QStringLiteral("characterTable"));
    m_table->setHorizontalHeaderLabels({tr("Character"), tr("Progress")});
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (int row = 0; row < static_cast<int>(m_items.size()); ++row) {
        const ZNCharacterProgressItem& item = m_items[static_cast<size_t>(row)];
        auto* name = new QTableWidgetItem(item.name());
        name->setData(kRowRole, row);
        m_table->setItem(row, 0, name);
        // Three of four lines done gives 0.75. A character without lines gets -1.0, which avoids
        // dividing by zero and sorts below a real 0%.
        const double share = item.totalLines() ? double(item.doneLines()) / double(item.totalLines()) : -1.0;
        m_table->setItem(row, 1, new ProgressCell(item.progress(), share));
    }
    // Sorting goes on only after the table is filled. Earlier, setting a name could move its row
    // at once, and the progress cell would then land beside another character.
    m_table->setSortingEnabled(true);
    m_table->sortByColumn(0, Qt::AscendingOrder);
    layout->addWidget(m_table);

    auto* buttons = new QHBoxLayout;
    auto button = [&](const QString& title, const char* name,
                      void (ZNCharacterRecordingSessionStartWindowController::*action)()) {
        auto* b = new QPushButton(title, this);
        b->setObjectName(QLatin1String(name));
        // The buttons reach the manager through done(), which hides the dialog and emits finished
        // with the answer code.
        connect(b, &QPushButton::clicked, this, [this, action] { (this->*action)(); });
        buttons->addWidget(b);
        return b;
    };
    button(tr("End Session"), "endCharacterRecordingSession",
           &ZNCharacterRecordingSessionStartWindowController::endCharacterRecordingSession);
    buttons->addStretch();
    button(tr("Cancel"), "cancelCharacterRecordingSession",
           &ZNCharacterRecordingSessionStartWindowController::cancelCharacterRecordingSession);
    // As the default button, Start also answers the Enter key.
    button(tr("Start"), "startCharacterRecordingSession",
           &ZNCharacterRecordingSessionStartWindowController::startCharacterRecordingSession)
        ->setDefault(true);
    layout->addLayout(buttons);
}

std::optional<std::vector<ZNCharacter*>> ZNCharacterRecordingSessionStartWindowController::selectedCharacters() const
{
    QList<int> rows;
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
        rows << index.row();
    // No selection gives nullopt rather than an empty vector, and the filter takes nullopt as
    // "show every character".
    if (rows.isEmpty()) {
        qCInfo(lcMainWindow) << "Index out of bounds...";
        return std::nullopt;
    }
    // The selection model promises no order, so rows picked as 4, then 1, are put back to 1, 4 as
    // on screen.
    std::sort(rows.begin(), rows.end());
    std::vector<ZNCharacter*> characters;
    for (int row : rows) {
        const QTableWidgetItem* cell = m_table->item(row, 0);
        // The visible row is not the index into m_items once the user sorts by progress, so the
        // index comes from the name cell. A missing cell gives -1 and is skipped.
        const int at = cell ? cell->data(kRowRole).toInt() : -1;
        if (at >= 0 && at < static_cast<int>(m_items.size()))
            characters.push_back(m_items[static_cast<size_t>(at)].character());
    }
    return characters;
}

ZNWorkflowManager::ZNWorkflowManager(Document& document, QWidget* windowForSheet, CharacterFilter filter)
    : m_document(document), m_windowForSheet(windowForSheet), m_filter(std::move(filter))
{
}

ZNWorkflowManager::~ZNWorkflowManager()
{
    // The sheet's finished handler captures this manager, so the sheet goes first. If the parent
    // window has already destroyed it, the QPointer is null and the delete does nothing.
    delete m_sheet.data();
}

void ZNWorkflowManager::showCharacterRecordingSessionStartSheet()
{
    // A second call while the sheet is open leaves that sheet and its selection as they are.
    if (m_sheet)
        return;
    // Built afresh for each showing, so the progress is current.
    m_sheet = new ZNCharacterRecordingSessionStartWindowController(*this, m_windowForSheet);
    // Set before show(), because changing the modality of a visible window has no effect. Without
    // a parent window the sheet blocks the whole application.
    m_sheet->setWindowModality(m_windowForSheet ? Qt::WindowModal : Qt::ApplicationModal);
    // Cancel and the Escape key both arrive as 0, match neither branch and leave the current
    // filter alone.
    QObject::connect(m_sheet, &QDialog::finished, m_sheet, [this, sheet = m_sheet.data()](int answer) {
        if (answer == ZNCharacterRecordingSessionStartWindowController::End)
            startCharacterRecordingSessionFor(std::nullopt);
        else if (answer == ZNCharacterRecordingSessionStartWindowController::Start)
            startCharacterRecordingSessionFor(sheet->selectedCharacters());
        // The sheet is still emitting its signal here, so it is deleted later from the event loop.
        // Clearing m_sheet at once lets the next call build a new one.
        sheet->deleteLater();
        m_sheet = nullptr;
    });
    m_sheet->show();
}

void ZNWorkflowManager::startCharacterRecordingSessionFor(const std::optional<std::vector<ZNCharacter*>>& characters)
{
    // An empty std::function would throw when called, so a missing filter is only logged.
    if (m_filter)
        m_filter(characters);
    else
        qCInfo(lcMainWindow) << "No character editor to filter";
}

} // namespace zn
