/*
 * Lets the user tick languages and characters, choose and order columns, see the resulting rows,
 * and export them. Languages decide which columns exist and characters which lines; both paths end
 * in refreshPreviewColumns, which brings the preview in line with the column list. That list holds
 * the order and visibility of the columns: header drags and menu actions rewrite it, and the
 * preview follows. prepare must fill the lists before there is anything to show. Confirming hides
 * the dialog, stores the options, asks for a path and starts a task with copies of the columns and
 * line ids.
 */
#include "Reports/AdvancedGenericExport/ZNAdvancedGenericExportWindowController.h"

#include "Document/Document.h"
#include "Document/ZNDocumentSheets.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProject.h"
#include "Platform/AlertService.h"
#include "Platform/MainQueue.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"
#include "Reports/ReportsLog.h"
#include "Reports/ZNReportSheet.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSaveFile>
#include <QTableView>
#include <QVBoxLayout>

namespace zn {

// The rows to be exported, each cell read when it is shown.
class ZNFilmedLinePreviewModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    const std::vector<ZNFilmedLineColumnType>& columns() const { return m_columns; }
    // Looks up each column's language once here, so that data() need not search for it for every
    // cell. Columns without a language code, or a call without a context, get null.
    void reset(std::vector<ZNFilmedLine*> lines, std::vector<ZNFilmedLineColumnType> columns, ObjectContext* context)
    {
        beginResetModel();
        m_lines = std::move(lines);
        m_columns = std::move(columns);
        m_languages.clear();
        for (const ZNFilmedLineColumnType& column : m_columns)
            m_languages.push_back(column.languageCode && context
                                      ? ZNLanguage::exitingLanguageWithCode(*column.languageCode, context)
                                      : nullptr);
        endResetModel();
    }
    const std::vector<ZNFilmedLine*>& lines() const { return m_lines; }

    // A table has no rows below a cell, hence 0 for a valid parent; the same holds for the
    // columns.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(m_lines.size()); }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(m_columns.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        // Rows and columns index the vectors directly, which relies on reset having replaced all
        // three together between the begin and end calls.
        return m_columns[std::size_t(index.column())].valueForFilmedLine(*m_lines[std::size_t(index.row())],
                                                                         m_languages[std::size_t(index.column())]);
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section >= int(m_columns.size()))
            return QAbstractTableModel::headerData(section, orientation, role);
        return m_columns[std::size_t(section)].title();
    }

private:
    // Plain pointers to the context's objects; the model neither owns them nor notices when one
    // goes away, so the rows must be set again after such a change.
    std::vector<ZNFilmedLine*> m_lines;
    std::vector<ZNFilmedLineColumnType> m_columns;
    // Runs parallel to m_columns: the entry at an index is the language of the column at that
    // index.
    std::vector<const ZNLanguage*> m_languages;
};

QStringList ZNAdvancedGenericExportWindowController::supportedOutputFormatNames()
{
    return {tr("Microsoft Excel (.xlsx)"), tr("Comma-Separated Values (.csv)"),
            tr("Tab-Separated Values (.txt, .tsv)")};
}

// Recognises a format by the extension inside its displayed name, so a translated name must keep
// its ".csv", ".tsv" or ".xlsx". "Tab-Separated Values (.txt, .tsv)" gives TSV; a name with only
// ".txt" gives nothing.
std::optional<ZNAdvancedExportFormat> ZNAdvancedGenericExportWindowController::formatOfName(const QString& name)
{
    if (name.contains(u".csv", Qt::CaseInsensitive))
        return ZNAdvancedExportFormat::CSV;
    if (name.contains(u".tsv", Qt::CaseInsensitive))
        return ZNAdvancedExportFormat::TSV;
    if (name.contains(u".xlsx", Qt::CaseInsensitive))
        return ZNAdvancedExportFormat::XLSX;
    return std::nullopt;
}

// Builds the widgets and their connections only; the lists stay empty until prepare fills them
// from the document. Widgets are parented to the dialog or the popover, which therefore delete
// them.
ZNAdvancedGenericExportWindowController::ZNAdvancedGenericExportWindowController(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ZNAdvancedGenericExportWindowController"));
    setWindowTitle(tr("Export Chosen Columns"));
    auto* root = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    const auto listBox = [this, top](const QString& title) {
        auto* box = new QVBoxLayout;
        box->addWidget(new QLabel(title, this));
        auto* list = new QListWidget(this);
        box->addWidget(list);
        top->addLayout(box);
        return list;
    };
    m_languages = listBox(tr("Languages"));
    m_characters = listBox(tr("Characters"));
    m_columns = listBox(tr("Columns (drag to reorder)"));
    // Rows can only be moved within this list; the rowsMoved connection below turns such a drag
    // into a new preview order.
    m_columns->setDragDropMode(QAbstractItemView::InternalMove);
    root->addLayout(top, 2);
    m_model = new ZNFilmedLinePreviewModel(this);
    m_preview = new QTableView(this);
    m_preview->setModel(m_model);
    m_preview->verticalHeader()->setVisible(false);
    QHeaderView* header = m_preview->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionsMovable(true);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    root->addWidget(m_preview, 3);
    auto* presets = new QHBoxLayout;
    m_presetPopUp = new QComboBox(this);
    auto* savePreset = new QPushButton(tr("Save Preset…"), this);
    auto* updatePreset = m_updatePresetButton = new QPushButton(tr("Update Preset"), this);
    auto* removePreset = m_removePresetButton = new QPushButton(tr("Remove Preset"), this);
    auto* exportPresetButton = new QPushButton(tr("Export Preset…"), this);
    auto* importPresetButton = new QPushButton(tr("Import Preset…"), this);
    presets->addWidget(new QLabel(tr("Preset:"), this));
    presets->addWidget(m_presetPopUp, 1);
    for (QPushButton* button : {savePreset, updatePreset, removePreset, exportPresetButton, importPresetButton})
        presets->addWidget(button);
    root->insertLayout(0, presets);
    // Being a popup, the frame closes when the user clicks outside it, which leaves the preset
    // unsaved because only the confirm step saves.
    auto* popover = new QFrame(this, Qt::Popup);
    popover->setFrameShape(QFrame::StyledPanel);
    auto* popoverLayout = new QHBoxLayout(popover);
    auto* presetName = new QLineEdit(popover);
    auto* confirmAdd = new QPushButton(tr("Save"), popover);
    popoverLayout->addWidget(presetName);
    popoverLayout->addWidget(confirmAdd);
    connect(savePreset, &QPushButton::clicked, this, [popover, presetName, savePreset] {
        presetName->setText(tr("New export preset"));
        presetName->selectAll();
        popover->move(savePreset->mapToGlobal(QPoint(0, savePreset->height())));
        popover->show();
        presetName->setFocus();
    });
    // Shared by the Save button and the Return key, so both hide the popover before the preset is
    // added.
    const auto confirm = [this, popover, presetName] {
        popover->hide();
        addNewPreset(presetName->text());
    };
    connect(confirmAdd, &QPushButton::clicked, this, confirm);
    connect(presetName, &QLineEdit::returnPressed, this, confirm);
    connect(removePreset, &QPushButton::clicked, this, &ZNAdvancedGenericExportWindowController::removeSelectedPreset);
    connect(updatePreset, &QPushButton::clicked, this, &ZNAdvancedGenericExportWindowController::updateSelectedPreset);
    connect(exportPresetButton, &QPushButton::clicked, this, &ZNAdvancedGenericExportWindowController::exportPreset);
    connect(importPresetButton, &QPushButton::clicked, this, &ZNAdvancedGenericExportWindowController::importPreset);
    // The activated signal comes from user choices only, not from changes made in code, so code
    // that wants a preset applied calls selectPreset itself, as prepare does.
    connect(m_presetPopUp, &QComboBox::activated, this, &ZNAdvancedGenericExportWindowController::selectPreset);
    auto* bottom = new QHBoxLayout;
    auto* form = new QFormLayout;
    m_format = new QComboBox(this);
    m_format->addItems(supportedOutputFormatNames());
    form->addRow(tr("Format:"), m_format);
    bottom->addLayout(form);
    bottom->addStretch(1);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    auto* exportButton = new QPushButton(tr("Export…"), this);
    exportButton->setDefault(true);
    bottom->addWidget(cancel);
    bottom->addWidget(exportButton);
    root->addLayout(bottom);
    resize(1000, 640);

    // A change of language replaces the column list, whereas a change of character replaces only
    // the rows and a change of column only the preview's columns.
    connect(m_languages, &QListWidget::itemChanged, this, [this] { rebuildColumns(); });
    connect(m_characters, &QListWidget::itemChanged, this, [this] { updateExportRows(); });
    connect(m_columns, &QListWidget::itemChanged, this, [this] { refreshPreviewColumns(); });
    connect(m_columns->model(), &QAbstractItemModel::rowsMoved, this, [this] { refreshPreviewColumns(); });
    // The section under the pointer is -1 when the click lies past the last column;
    // columnVisibilityMenu accepts that. The menu deletes itself once closed.
    connect(header, &QHeaderView::customContextMenuRequested, this, [this, header](const QPoint& at) {
        QMenu* menu = columnVisibilityMenu(header->logicalIndexAt(at));
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(header->mapToGlobal(at));
    });
    // The list is the column order; the header's own move is undone once the list follows.
    connect(header, &QHeaderView::sectionMoved, this, [this](int, int from, int to) {
        QPointer<ZNAdvancedGenericExportWindowController> self(this);
        // Waits for the next turn because moveShownColumn resets the model and moves sections
        // back, which must not happen while the header is still handling its own move. The dialog
        // may be gone by then, hence the guarded pointer.
        mainQueue().nextTurn([self, from, to] {
            if (self)
                self->moveShownColumn(from, to);
        });
    });
    connect(cancel, &QPushButton::clicked, this, &ZNAdvancedGenericExportWindowController::cancelExport);
    connect(exportButton, &QPushButton::clicked, this, &ZNAdvancedGenericExportWindowController::confirmExport);
}

ZNAdvancedGenericExportWindowController::~ZNAdvancedGenericExportWindowController() = default;

// Refills everything from the document and may be called again, since both lists are cleared
// first. Without a document or context the lists stay empty and the rest still runs.
void ZNAdvancedGenericExportWindowController::prepare()
{
    ObjectContext* context = m_document ? m_document->managedObjectContext() : nullptr;
    // Adding an item and setting its check state would otherwise rebuild the columns or rows once
    // per item, from half-filled lists. The signals stay blocked to the end of the method, so the
    // rebuilds are called by hand below.
    QSignalBlocker languages(m_languages);
    QSignalBlocker characters(m_characters);
    m_languages->clear();
    m_characters->clear();
    m_defaultLanguageCode.clear();
    if (context) {
        context->processPendingChanges();
        for (ZNLanguage* language : ZNLanguage::allProjectLanguagesInContext(context)) {
            auto* item = new QListWidgetItem(language->name().value_or(QString()), m_languages);
            item->setData(kCodeRole, language->code().value_or(QString()));
            item->setCheckState(Qt::Checked);
            // Remembered so that defaultPossibleColumnTypes can put this language's columns before
            // those of the others.
            if (language->isDefault().value_or(false))
                m_defaultLanguageCode = language->code().value_or(QString());
        }
        for (ZNCharacter* character : context->fetch<ZNCharacter>({}, {SortDescriptor::by(ZNCharacter::Order)})) {
            auto* item = new QListWidgetItem(character->name().value_or(QString()), m_characters);
            // For characters this role holds the uuid, which updateExportRows compares with that
            // of each line's character; for languages it holds the language code.
            item->setData(kCodeRole, character->uuid().value_or(QString()));
            item->setCheckState(Qt::Checked);
        }
    }
    rebuildColumns();
    updateExportRows();
    loadPresets();
    selectPreset(0);
}

// A store set on the controller takes precedence over the application's standard one.
UserDefaults& ZNAdvancedGenericExportWindowController::defaults() const
{
    return m_defaults ? *m_defaults : UserDefaults::standard();
}

void ZNAdvancedGenericExportWindowController::beginSheet()
{
    // A forced close of the document takes the same way out as the Cancel button.
    m_forceCloseObserver = znObserveForceClose(*this, m_document.data(), [this] { cancelExport(); });
    znShowReportSheet(*this, m_document.data());
}

// Orders the columns as those without a language, then a group for each ticked language, then the
// tracking columns.
std::vector<ZNFilmedLineColumnType> ZNAdvancedGenericExportWindowController::defaultPossibleColumnTypes() const
{
    std::vector<ZNFilmedLineColumnType> types = ZNFilmedLineColumnType::nonLocalisableTypes();
    QStringList codes;
    for (int i = 0; i < m_languages->count(); ++i)
        if (m_languages->item(i)->checkState() == Qt::Checked)
            codes.append(m_languages->item(i)->data(kCodeRole).toString());
    // Moves the default language to the front, but only if it is ticked: with fr as default,
    // ticked en, fr, de become fr, en, de. If fr is not ticked, nothing is removed and nothing is
    // put in front.
    if (codes.removeAll(m_defaultLanguageCode) > 0)
        codes.prepend(m_defaultLanguageCode);
    for (const QString& code : codes)
        for (const ZNFilmedLineColumnType& type : ZNFilmedLineColumnType::localisableTypesWithLanguageCode(code))
            types.push_back(type);
    for (const ZNFilmedLineColumnType& type : ZNFilmedLineColumnType::typesForTracking())
        types.push_back(type);
    return types;
}

// Starts from the default set each time, so all columns come back shown and in default order;
// earlier hiding and reordering is not carried over.
void ZNAdvancedGenericExportWindowController::rebuildColumns()
{
    std::vector<std::pair<ZNFilmedLineColumnType, bool>> entries;
    for (const ZNFilmedLineColumnType& type : defaultPossibleColumnTypes())
        entries.emplace_back(type, true);
    setColumnEntries(entries);
}

// Rebuilds a kind from the roles setColumnEntries stored. The width is left at 0 because the list
// does not know it; exportColumns takes it from the preview.
ZNFilmedLineColumnType ZNAdvancedGenericExportWindowController::kindOf(const QListWidgetItem& item)
{
    const QVariant code = item.data(kCodeRole);
    return {item.data(kKindRole).toULongLong(), code.isValid() ? std::optional<QString>(code.toString()) : std::nullopt,
            0.0};
}

std::vector<std::pair<ZNFilmedLineColumnType, bool>> ZNAdvancedGenericExportWindowController::columnEntries() const
{
    std::vector<std::pair<ZNFilmedLineColumnType, bool>> entries;
    for (int i = 0; i < m_columns->count(); ++i)
        entries.emplace_back(kindOf(*m_columns->item(i)), m_columns->item(i)->checkState() == Qt::Checked);
    return entries;
}

// Replaces the whole list, and is the way every change made in code reaches it. Entries must
// include the hidden columns too, or those would vanish from the list.
void ZNAdvancedGenericExportWindowController::setColumnEntries(
    const std::vector<std::pair<ZNFilmedLineColumnType, bool>>& entries)
{
    {
        // Keeps itemChanged silent while items are added, so the preview is refreshed once from
        // the finished list. The blocker's scope ends before that refresh.
        QSignalBlocker blocker(m_columns);
        m_columns->clear();
        for (const auto& [kind, shown] : entries) {
            auto* item = new QListWidgetItem(kind.title(), m_columns);
            item->setData(kKindRole, QVariant::fromValue(kind.type));
            // An invalid value marks a column without a language; kindOf relies on this to tell it
            // from a column whose code is empty.
            item->setData(kCodeRole, kind.languageCode ? QVariant(*kind.languageCode) : QVariant());
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled);
            item->setCheckState(shown ? Qt::Checked : Qt::Unchecked);
        }
    }
    refreshPreviewColumns();
}

// Changes only the flag of the columns that match, leaving their order and the other columns as
// they are.
void ZNAdvancedGenericExportWindowController::setColumnsVisible(
    const std::function<bool(const ZNFilmedLineColumnType&)>& which, bool visible)
{
    std::vector<std::pair<ZNFilmedLineColumnType, bool>> entries = columnEntries();
    for (auto& [kind, shown] : entries)
        if (which(kind))
            shown = visible;
    setColumnEntries(entries);
}

// Takes positions among the shown columns, as the header counts them, and turns them into
// positions in the full list, where hidden columns sit in between.
void ZNAdvancedGenericExportWindowController::moveShownColumn(int from, int to)
{
    std::vector<std::pair<ZNFilmedLineColumnType, bool>> entries = columnEntries();
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].second)
            shown.push_back(i);
    if (from != to && from >= 0 && to >= 0 && std::size_t(from) < shown.size() && std::size_t(to) < shown.size()) {
        const auto moved = entries[shown[std::size_t(from)]];
        // The target index is read before the erase and used unchanged after it. With A, hidden B,
        // C, D, moving A from 0 to 1 gives index 2; erasing A leaves B, C, D, and inserting at 2
        // gives B, C, A, D, so A is shown second. A move to the left lands just before the target
        // instead.
        const std::size_t at = shown[std::size_t(to)];
        entries.erase(entries.begin() + std::ptrdiff_t(shown[std::size_t(from)]));
        entries.insert(entries.begin() + std::ptrdiff_t(at), moved);
    }
    // Runs even when the positions were out of range, because the refresh it triggers also puts
    // the header's sections back in line with the list.
    setColumnEntries(entries);
}

// Builds a fresh menu for the current state. It belongs to this dialog, and the caller decides
// when it is deleted.
QMenu* ZNAdvancedGenericExportWindowController::columnVisibilityMenu(int clickedSection)
{
    auto* menu = new QMenu(tr("Select Column"), this);
    QPointer<ZNAdvancedGenericExportWindowController> self(this);
    // Actions address columns by their kind, so a menu outliving a change of the list still
    // acts on the column it names.
    const auto add = [menu, self](const QString& title, std::function<bool(const ZNFilmedLineColumnType&)> which,
                                  bool visible) {
        QAction* action = menu->addAction(title);
        QObject::connect(action, &QAction::triggered, menu, [self, which = std::move(which), visible] {
            if (self)
                self->setColumnsVisible(which, visible);
        });
        return action;
    };
    // Matches a type in every language, while the next helper also compares the language code and
    // so picks out a single column.
    const auto kindIs = [](quint64 type) { return [type](const ZNFilmedLineColumnType& k) { return k.type == type; }; };
    const auto exactly = [](const ZNFilmedLineColumnType& kind) {
        return [kind](const ZNFilmedLineColumnType& k) {
            return k.type == kind.type && k.languageCode == kind.languageCode;
        };
    };

    // The header's logical sections follow the ticked items of the list in order, so a section
    // number can index this vector directly.
    const std::vector<ZNFilmedLineColumnType> shown = exportColumns();
    if (clickedSection >= 0 && std::size_t(clickedSection) < shown.size())
        add(tr("Hide '%1'").arg(shown[std::size_t(clickedSection)].title()),
            exactly(shown[std::size_t(clickedSection)]), false);
    else
        menu->addAction(tr("Hide"));
    menu->addSeparator();
    for (const auto& [kind, visible] : columnEntries()) {
        // The action sets the opposite of the state seen while the menu was built; the tick itself
        // only displays that state.
        QAction* toggle = add(kind.title(), exactly(kind), !visible);
        toggle->setCheckable(true);
        toggle->setChecked(visible);
    }
    int chosenLanguages = 0;
    for (int i = 0; i < m_languages->count(); ++i)
        chosenLanguages += m_languages->item(i)->checkState() == Qt::Checked;
    // With a single language these entries would do no more than the column's own toggle above.
    if (chosenLanguages > 1) {
        menu->addSeparator();
        add(tr("Show All Script"), kindIs(5), true);
        add(tr("Hide All Script"), kindIs(5), false);
        add(tr("Show All On Screen Notes"), kindIs(10), true);
        add(tr("Hide All On Screen Notes"), kindIs(10), false);
    }
    menu->addSeparator();
    const auto every = [](const ZNFilmedLineColumnType&) { return true; };
    add(tr("Show All"), every, true);
    add(tr("Hide All"), every, false);
    return menu;
}

// Returns the ticked columns in list order with the widths the preview gives them now, so resizing
// a column there changes the exported width.
std::vector<ZNFilmedLineColumnType> ZNAdvancedGenericExportWindowController::exportColumns() const
{
    std::vector<ZNFilmedLineColumnType> columns;
    for (int i = 0; i < m_columns->count(); ++i) {
        const QListWidgetItem* item = m_columns->item(i);
        if (item->checkState() != Qt::Checked)
            continue;
        ZNFilmedLineColumnType type = kindOf(*item);
        // Spreadsheet widths are in characters of about 7.5 points.
        type.desiredWidth = m_preview->columnWidth(int(columns.size())) / 7.5;
        columns.push_back(type);
    }
    return columns;
}

void ZNAdvancedGenericExportWindowController::refreshPreviewColumns()
{
    // A column keeps the width given to it in the preview (its width in the workbook) while
    // it or others are shown, hidden or moved.
    const auto key = [](const ZNFilmedLineColumnType& kind) {
        // Gives "5|en" for type 5 in English and "5|" for the same type without a language, so
        // each language's column remembers its own width.
        return QStringLiteral("%1|%2").arg(kind.type).arg(kind.languageCode.value_or(QString()));
    };
    // Must come before the reset: the model still holds the old columns here, and the widths on
    // screen belong to them.
    for (std::size_t i = 0; i < m_model->columns().size(); ++i)
        m_columnWidths.insert(key(m_model->columns()[i]), m_preview->columnWidth(int(i)));
    std::vector<ZNFilmedLineColumnType> columns;
    for (const auto& [kind, shown] : columnEntries())
        if (shown)
            columns.push_back(kind);
    // The rows are passed through unchanged; only the columns come from the list.
    m_model->reset(m_model->lines(), columns, m_document ? m_document->managedObjectContext() : nullptr);
    QHeaderView* header = m_preview->horizontalHeader();
    // Moving sections below would otherwise emit sectionMoved and queue a moveShownColumn for a
    // move the user never made.
    const QSignalBlocker blocker(header);
    // Puts the sections in order from the left, so that those before i are already in place. A
    // visual order of 2, 0, 1 becomes 0, 2, 1 after the first step and 0, 1, 2 after the second.
    for (int i = 0; i < int(columns.size()); ++i) {
        if (header->visualIndex(i) != i)
            header->moveSection(header->visualIndex(i), i);
        if (const auto width = m_columnWidths.constFind(key(columns[std::size_t(i)])); width != m_columnWidths.cend())
            m_preview->setColumnWidth(i, *width);
    }
}

// Keeps the project's sorted order and takes only lines whose character is ticked. A line without
// a character is left out even when all characters are ticked.
void ZNAdvancedGenericExportWindowController::updateExportRows()
{
    QSet<QString> chosen;
    for (int i = 0; i < m_characters->count(); ++i)
        if (m_characters->item(i)->checkState() == Qt::Checked)
            chosen.insert(m_characters->item(i)->data(kCodeRole).toString());
    std::vector<ZNFilmedLine*> rows;
    ObjectContext* context = m_document ? m_document->managedObjectContext() : nullptr;
    if (ZNProject* project = context ? ZNProject::projectInManagedObjectContext(context) : nullptr)
        for (ZNFilmedLine* line : project->sortedFilmedLinesWithoutFiltering())
            if (const ZNCharacter* character = line->character();
                character && chosen.contains(character->uuid().value_or(QString())))
                rows.push_back(line);
    // The rows go in first, because refreshPreviewColumns passes the model's current lines on to
    // its own reset.
    m_model->reset(std::move(rows), m_model->columns(), context);
    refreshPreviewColumns();
}

// Read from the preview's model, so the export covers exactly the rows shown. Ids are handed over
// instead of pointers because the task looks the lines up again in its own copy of the project. A
// line without a uuid gives an empty text, which matches no line there.
QStringList ZNAdvancedGenericExportWindowController::exportLineUUIDs() const
{
    QStringList uuids;
    for (const ZNFilmedLine* line : m_model->lines())
        uuids.append(line->uuid().value_or(QString()));
    return uuids;
}

void ZNAdvancedGenericExportWindowController::cancelExport()
{
    // The observer is no longer needed once the sheet is put away. Hiding keeps the dialog object
    // and its lists alive.
    m_forceCloseObserver = ScopedObserver();
    hide();
}

void ZNAdvancedGenericExportWindowController::confirmExport()
{
    const QString formatName = m_format->currentText();
    const std::optional<ZNAdvancedExportFormat> format = formatOfName(formatName);
    // Checked before anything is changed, so an unrecognised format leaves the sheet open.
    if (!format)
        return;
    m_forceCloseObserver = ScopedObserver();
    hide();
    // Stored before the save panel appears, so the choices are remembered even if the user cancels
    // that panel.
    defaults().setObject(ZNAdvancedGenericExportPresets::kLastUsedKey,
                         currentExportOptionsWithName(QStringLiteral("- Last used")).archivedData());
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNVideoShouldPauseNotification), this);
    SavePanelRequest request;
    const QString base = QStringLiteral("Export_%1").arg(m_document ? m_document->projectNameForPrint() : QString());
    switch (*format) {
    case ZNAdvancedExportFormat::CSV:
        request.suggestedName = base + QStringLiteral(".csv");
        request.nameFilters = {QStringLiteral("CSV (*.csv *.txt)")};
        break;
    case ZNAdvancedExportFormat::TSV:
        request.suggestedName = base + QStringLiteral(".txt");
        request.nameFilters = {QStringLiteral("Tab-separated text (*.txt *.tsv)")};
        break;
    case ZNAdvancedExportFormat::XLSX:
        request.suggestedName = base + QStringLiteral(".xlsx");
        request.nameFilters = {QStringLiteral("Excel (*.xlsx)")};
        break;
    }
    // The panel answers through a callback, by which time the dialog may be gone; the guarded
    // pointer is tested there and once more in the later turn. An empty path means there is
    // nothing to export.
    QPointer<ZNAdvancedGenericExportWindowController> self(this);
    const ZNAdvancedExportFormat chosen = *format;
    FileDialogService::instance().save(request, m_document ? m_document->windowForSheet() : nullptr,
                                       [self, chosen](const QString& path) {
                                           if (!self || path.isEmpty())
                                               return;
                                           mainQueue().nextTurn([self, chosen, path] {
                                               if (self)
                                                   self->startExportTaskFor(path, chosen);
                                           });
                                       });
}

// Reads the columns, widths and line ids from the hidden dialog at this moment, so the task works
// on copies that later changes in the dialog do not touch.
void ZNAdvancedGenericExportWindowController::startExportTaskFor(const QString& path, ZNAdvancedExportFormat format)
{
    if (!m_document)
        return;
    auto task = std::make_shared<ZNAdvancedGenericExportTask>();
    task->setZnDocument(m_document.data());
    task->exportURL = path;
    task->format = format;
    task->columnTypes = exportColumns();
    task->exportLineUUIDs = exportLineUUIDs();
    task->setShouldShowProgress(true);
    QPointer<ZNAdvancedGenericExportWindowController> self(this);
    // The completion block is kept by the task, so a strong pointer inside it would make the task
    // hold itself alive. The weak one is enough to ask whether it was cancelled.
    const std::weak_ptr<ZNAdvancedGenericExportTask> run = task;
    task->setCompletionBlock([self, path, run](bool ok, const ZNError& error) {
        if (!self)
            return;
        if (ok) {
            // Showing the finished file is optional and happens only if a reveal function was set.
            if (self->m_reveal)
                self->m_reveal(path);
            return;
        }
        // A cancel is no failure to report.
        if (const std::shared_ptr<ZNAdvancedGenericExportTask> ended = run.lock(); ended && ended->cancelled())
            return;
        // The alert goes through the document's sheets, as this dialog is already hidden. An error
        // without a text falls back to a general one.
        if (self->m_document)
            self->m_document->sheets().showAlertMessageInformativeMessage(
                tr("Failed to export"), error.message.isEmpty() ? tr("Error.") : error.message);
    });
    task->start();
}

} // namespace zn
