/*
 * Runs the dialog in which report presets are picked, edited, imported, saved and exported as
 * reports. The current row of the preset list is the selection: it indexes m_presets.settings, and
 * selectedPreset() resolves it again whenever an edit arrives. Column edits go through m_chooser,
 * a working copy loaded when a preset is selected and copied back by handOverColumns() or on
 * closing, while the other controls write straight into the preset. m_refreshing marks updates
 * made by the code, so that their signals are not taken for user edits. The constructor only
 * builds widgets; setup() loads categories and presets and so needs the document and folders set
 * first.
 */
#include "Reports/AdvancedReport/ZNAdvancedReportBuilderWindowController.h"

#include "Document/Document.h"
#include "Document/ZNDocumentSheets.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNModelNotifications.h"
#include "Platform/AlertService.h"
#include "Platform/MainQueue.h"
#include "Platform/UserDefaults.h"
#include "Reports/ReportsLog.h"
#include "Reports/ZNReportFormatChain.h"
#include "Reports/ZNReportSheet.h"

#include <QCheckBox>
#include <QColumnView>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace zn {

namespace {

// Holds the row of the last selected preset, not its name, so it is only meaningful against the
// list as loaded; setup() checks the range before using it.
const QString kLastSelectedKey = QStringLiteral("report_preset_last_selected_idx");

// Bold is how the category browser shows that a category or field is part of the report. A plain
// QFont takes the application's default font, so the weight is the sole difference.
QFont rowFont(bool enabled)
{
    QFont font;
    font.setBold(enabled);
    return font;
}

} // namespace

ZNAdvancedReportBuilderWindowController::ZNAdvancedReportBuilderWindowController(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ZNAdvancedReportBuilderWindowController"));
    setWindowTitle(tr("Report Builder"));
    buildLayout();
}

ZNAdvancedReportBuilderWindowController::~ZNAdvancedReportBuilderWindowController() = default;

// m_defaults lets a caller substitute its own store; without one the shared standard store is
// used.
UserDefaults& ZNAdvancedReportBuilderWindowController::defaults() const
{
    return m_defaults ? *m_defaults : UserDefaults::standard();
}

// Call before setup(), which reads the predefined folder. The separate flag is needed because an
// empty path is a legal argument here and must be told apart from folders that were not given.
void ZNAdvancedReportBuilderWindowController::setPresetFolders(const QString& predefined, const QString& user)
{
    m_predefinedFolder = predefined;
    m_userFolder = user;
    m_foldersSet = true;
}

// There are three cases. With no folders set, an empty string goes to znUserPresetFolder(). With
// folders set and a user path given, that path goes to it. With folders set but the user path
// empty, the result is an empty string and znUserPresetFolder() is not asked at all.
QString ZNAdvancedReportBuilderWindowController::userPresetFolder() const
{
    if (m_foldersSet && m_userFolder.isEmpty())
        return {};
    return znUserPresetFolder(m_foldersSet ? m_userFolder : QString());
}

// --- layout

void ZNAdvancedReportBuilderWindowController::buildLayout()
{
    auto* root = new QHBoxLayout(this);

    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(tr("Presets"), this));
    m_presetList = new QListWidget(this);
    m_presetList->setObjectName(QStringLiteral("presetList"));
    left->addWidget(m_presetList, 1);
    auto* presetButtons = new QGridLayout;
    auto* add = new QPushButton(QStringLiteral("+"), this);
    auto* remove = new QPushButton(QStringLiteral("−"), this);
    auto* revert = new QPushButton(tr("Revert"), this);
    auto* importButton = new QPushButton(tr("Import…"), this);
    auto* exportButton = new QPushButton(tr("Export…"), this);
    presetButtons->addWidget(add, 0, 0);
    presetButtons->addWidget(remove, 0, 1);
    presetButtons->addWidget(revert, 0, 2);
    presetButtons->addWidget(importButton, 1, 0, 1, 2);
    presetButtons->addWidget(exportButton, 1, 2);
    left->addLayout(presetButtons);
    root->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    // The three tab builders also fill m_boxes and the control pointers that
    // refreshSettingControls() uses without null checks, so they have to run before a preset is
    // selected.
    m_mainTabView = new QTabWidget(this);
    m_mainTabView->addTab(buildColumnsTab(), tr("Columns"));
    m_mainTabView->addTab(buildHeaderTab(), tr("Header and Footer"));
    m_mainTabView->addTab(buildOutputTab(), tr("Output"));
    right->addWidget(m_mainTabView, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    auto* close = new QPushButton(tr("Close"), this);
    auto* start = new QPushButton(tr("Export Report…"), this);
    start->setObjectName(QStringLiteral("startExportButton"));
    start->setDefault(true);
    bottom->addWidget(close);
    bottom->addWidget(start);
    right->addLayout(bottom);
    root->addLayout(right, 4);

    // The add-preset popover.
    m_addPresetPopover = new QFrame(this, Qt::Popup);
    m_addPresetPopover->setFrameShape(QFrame::StyledPanel);
    auto* popoverLayout = new QHBoxLayout(m_addPresetPopover);
    m_presetNameTextField = new QLineEdit(m_addPresetPopover);
    auto* cancelAdd = new QPushButton(tr("Cancel"), m_addPresetPopover);
    auto* confirmAdd = new QPushButton(tr("Add"), m_addPresetPopover);
    popoverLayout->addWidget(m_presetNameTextField);
    popoverLayout->addWidget(cancelAdd);
    popoverLayout->addWidget(confirmAdd);

    // Row -1 means that the list has no current item, as after clear(). The m_refreshing test
    // keeps selectPreset() and reloadPresetList() from triggering a second refresh through this
    // signal.
    connect(m_presetList, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!m_refreshing && row >= 0)
            updateUIForSelectedPreset();
    });
    connect(add, &QPushButton::clicked, this, [this, add] {
        m_presetNameTextField->setText(tr("New Preset"));
        m_presetNameTextField->selectAll();
        // A popup is a top-level window placed in screen coordinates, so the button's lower left
        // corner has to be mapped to global ones first.
        m_addPresetPopover->move(add->mapToGlobal(QPoint(0, add->height())));
        m_addPresetPopover->show();
        m_presetNameTextField->setFocus();
    });
    // Shared by the Add button and the Return key. Hiding the popover leaves the text in its
    // field, so the name can still be read afterwards.
    const auto confirm = [this] {
        m_addPresetPopover->hide();
        addNewPreset(m_presetNameTextField->text());
    };
    connect(confirmAdd, &QPushButton::clicked, this, confirm);
    connect(m_presetNameTextField, &QLineEdit::returnPressed, this, confirm);
    connect(cancelAdd, &QPushButton::clicked, m_addPresetPopover, &QWidget::hide);
    connect(remove, &QPushButton::clicked, this, &ZNAdvancedReportBuilderWindowController::removeSelectedPreset);
    connect(revert, &QPushButton::clicked, this, &ZNAdvancedReportBuilderWindowController::revertCurrentBuiltInPreset);
    connect(importButton, &QPushButton::clicked, this, &ZNAdvancedReportBuilderWindowController::importPreset);
    connect(exportButton, &QPushButton::clicked, this, &ZNAdvancedReportBuilderWindowController::exportPreset);
    connect(close, &QPushButton::clicked, this,
            &ZNAdvancedReportBuilderWindowController::closeAdvancedReportBuilderWindow);
    connect(start, &QPushButton::clicked, this, &ZNAdvancedReportBuilderWindowController::startExport);
}

QWidget* ZNAdvancedReportBuilderWindowController::buildColumnsTab()
{
    auto* tab = new QWidget(this);
    auto* layout = new QVBoxLayout(tab);
    m_browserModel = new QStandardItemModel(this);
    m_browser = new QColumnView(tab);
    m_browser->setObjectName(QStringLiteral("categoryBrowser"));
    m_browser->setModel(m_browserModel);
    m_browser->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_browser->setResizeGripsVisible(false);
    // QColumnView shows its preview widget in a last column when a leaf is current. An empty
    // widget keeps that column blank instead of showing details of the field.
    m_browser->setPreviewWidget(new QWidget(m_browser));
    layout->addWidget(new QLabel(tr("Double-click a category or a field to add or remove it."), tab));
    layout->addWidget(m_browser, 2);

    auto* buttons = new QHBoxLayout;
    auto* all = new QPushButton(tr("Select All"), tab);
    auto* none = new QPushButton(tr("Remove All"), tab);
    buttons->addWidget(all);
    buttons->addWidget(none);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    m_table = new QTableWidget(tab);
    m_table->setObjectName(QStringLiteral("categoryFieldTableView"));
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Dragging a header section is the way to reorder the report's columns; the sectionMoved
    // handler below carries the new order into the chooser.
    m_table->horizontalHeader()->setSectionsMovable(true);
    m_table->horizontalHeader()->setDefaultSectionSize(100);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_table->verticalHeader()->setVisible(false);
    layout->addWidget(m_table, 1);

    auto* sorts = new QFormLayout;
    // QT_TR_NOOP only marks the literals for the translation tools. The actual lookup is
    // tr(labels[i]) in the loop, which must receive the same literals.
    const char* labels[] = {QT_TR_NOOP("Sort by:"), QT_TR_NOOP("Then by:"), QT_TR_NOOP("Then by:")};
    for (int i = 0; i < 3; ++i) {
        m_sortPopUps[i] = new QComboBox(tab);
        sorts->addRow(tr(labels[i]), m_sortPopUps[i]);
        // activated is emitted for a choice by the user and not for setCurrentIndex(), so
        // refilling the pop-ups does not write sort keys back into the preset.
        connect(m_sortPopUps[i], &QComboBox::activated, this,
                &ZNAdvancedReportBuilderWindowController::changeSortOrderPopUp);
    }
    layout->addLayout(sorts);

    // The model has two levels, so an index with a valid parent is a field and one without is a
    // category. Double-clicking the third field of the second category passes (1, 2);
    // double-clicking that category itself passes (1, kNoField).
    connect(m_browser, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (!index.isValid())
            return;
        if (index.parent().isValid())
            doubleClickCatalogue(index.parent().row(), index.row());
        else
            doubleClickCatalogue(index.row(), ZNReportColumnChooser::kNoField);
    });
    connect(all, &QPushButton::clicked, this, &ZNAdvancedReportBuilderWindowController::selectAllColumns);
    connect(none, &QPushButton::clicked, this, &ZNAdvancedReportBuilderWindowController::removeAllColumns);
    // The signal gives the logical index, then the old and new visual positions. The visual
    // positions can serve as list positions because reloadTable() puts the sections back into
    // logical order after each move. Dragging the first of three columns to the end gives from = 0
    // and to = 2.
    connect(m_table->horizontalHeader(), &QHeaderView::sectionMoved, this, [this](int, int from, int to) {
        // The header moved a section on screen; the list follows and the table is laid out anew.
        m_chooser.moveColumn(std::size_t(from), std::size_t(to));
        handOverColumns();
        reloadTable();
        updateSortDescriptorEditUI();
    });
    return tab;
}

QWidget* ZNAdvancedReportBuilderWindowController::buildHeaderTab()
{
    auto* tab = new QWidget(this);
    auto* layout = new QVBoxLayout(tab);
    // Ties a check box to one bool of the preset through a member pointer. The slot looks up the
    // selected preset when it fires, because the selection changes and the vector holding the
    // presets may reallocate. toggled is also emitted by setChecked(), hence the m_refreshing
    // test; without it, loading a preset would count as editing it.
    const auto box = [this, tab](const QString& title, bool ZNAdvancedReportBuildSetting::*field) {
        auto* check = new QCheckBox(title, tab);
        m_boxes.emplace_back(check, field);
        connect(check, &QCheckBox::toggled, this, [this, field](bool on) {
            if (ZNAdvancedReportBuildSetting* preset = selectedPreset(); preset && !m_refreshing)
                preset->*field = on;
        });
        return check;
    };
    // textEdited is emitted for typing but not for setText(), so no m_refreshing test is needed
    // here. Clearing a field stores an empty string, not an absent value.
    const auto text = [this, tab](std::optional<QString> ZNAdvancedReportBuildSetting::*field) {
        auto* edit = new QLineEdit(tab);
        connect(edit, &QLineEdit::textEdited, this, [this, field](const QString& value) {
            if (ZNAdvancedReportBuildSetting* preset = selectedPreset())
                preset->*field = value;
        });
        return edit;
    };

    auto* form = new QFormLayout;
    form->addRow(box(tr("Include title and subtitle"), &ZNAdvancedReportBuildSetting::includeHeader));
    m_title = text(&ZNAdvancedReportBuildSetting::headerTitle);
    m_subTitle = text(&ZNAdvancedReportBuildSetting::headerSubTitle);
    form->addRow(tr("Title:"), m_title);
    form->addRow(tr("Subtitle:"), m_subTitle);
    form->addRow(box(tr("Include extra information"), &ZNAdvancedReportBuildSetting::includeStatsInHeader));
    layout->addLayout(form);

    m_extraInfo = new QPlainTextEdit(tab);
    m_extraInfo->setObjectName(QStringLiteral("extraInfoTextView"));
    m_extraInfo->setMaximumHeight(110);
    layout->addWidget(m_extraInfo);
    // QPlainTextEdit has no signal for user edits alone: textChanged also fires for
    // setPlainText(), so the m_refreshing test is what separates typing from loading.
    connect(m_extraInfo, &QPlainTextEdit::textChanged, this, [this] {
        if (ZNAdvancedReportBuildSetting* preset = selectedPreset(); preset && !m_refreshing)
            preset->headerExtraInformationString = m_extraInfo->toPlainText();
    });
    auto* lines = new QHBoxLayout;
    // The buttons differ only in title and member function. Their actions append a line to the
    // extra information through appendExtraInfo().
    const std::pair<QString, void (ZNAdvancedReportBuilderWindowController::*)()> lineButtons[] = {
        {tr("Number of Scenes"), &ZNAdvancedReportBuilderWindowController::addNumberOfScenesLine},
        {tr("Number of Characters"), &ZNAdvancedReportBuilderWindowController::addNumberOfCharactersLine},
        {tr("Duration of Project"), &ZNAdvancedReportBuilderWindowController::addDurationOfProjectLine},
        {tr("Frames Per Second"), &ZNAdvancedReportBuilderWindowController::addFramerateLine},
    };
    for (const auto& [title, action] : lineButtons) {
        auto* button = new QPushButton(title, tab);
        connect(button, &QPushButton::clicked, this, action);
        lines->addWidget(button);
    }
    layout->addLayout(lines);

    auto* logoRow = new QHBoxLayout;
    m_logo = new QLabel(tab);
    m_logo->setFixedSize(128, 128);
    m_logo->setFrameShape(QFrame::StyledPanel);
    m_logo->setAlignment(Qt::AlignCenter);
    logoRow->addWidget(m_logo);
    auto* logoControls = new QVBoxLayout;
    logoControls->addWidget(
        box(tr("Show logo in the HTML report"), &ZNAdvancedReportBuildSetting::headerContainsImage));
    logoControls->addWidget(box(tr("Embed the logo in the HTML report"), &ZNAdvancedReportBuildSetting::embedImage));
    auto* change = new QPushButton(tr("Change Logo…"), tab);
    auto* reset = new QPushButton(tr("Reset Logo"), tab);
    logoControls->addWidget(change);
    logoControls->addWidget(reset);
    logoControls->addStretch(1);
    logoRow->addLayout(logoControls, 1);
    layout->addLayout(logoRow);
    connect(change, &QPushButton::clicked, this, &ZNAdvancedReportBuilderWindowController::changeReportImage);
    connect(reset, &QPushButton::clicked, this, &ZNAdvancedReportBuilderWindowController::resetReportImage);

    auto* footer = new QFormLayout;
    footer->addRow(box(tr("Include footer"), &ZNAdvancedReportBuildSetting::includeFooter));
    m_footerFields[0] = text(&ZNAdvancedReportBuildSetting::footerLeft);
    m_footerFields[1] = text(&ZNAdvancedReportBuildSetting::footerCentre);
    m_footerFields[2] = text(&ZNAdvancedReportBuildSetting::footerRight);
    footer->addRow(tr("Footer left:"), m_footerFields[0]);
    footer->addRow(tr("Footer centre:"), m_footerFields[1]);
    footer->addRow(tr("Footer right:"), m_footerFields[2]);
    layout->addLayout(footer);
    return tab;
}

QWidget* ZNAdvancedReportBuilderWindowController::buildOutputTab()
{
    auto* tab = new QWidget(this);
    auto* layout = new QVBoxLayout(tab);
    const std::pair<QString, bool ZNAdvancedReportBuildSetting::*> formats[] = {
        {tr("Text (tab-separated)"), &ZNAdvancedReportBuildSetting::exportAsTXT},
        {tr("CSV"), &ZNAdvancedReportBuildSetting::exportAsCSV},
        {tr("HTML"), &ZNAdvancedReportBuildSetting::exportAsHTML},
    };
    for (const auto& [title, field] : formats) {
        auto* check = new QCheckBox(title, tab);
        m_boxes.emplace_back(check, field);
        // The init-capture copies the member pointer out of the structured binding, which C++17
        // does not let a lambda capture by name. The copy also outlives the local formats array.
        connect(check, &QCheckBox::toggled, this, [this, field = field](bool on) {
            if (ZNAdvancedReportBuildSetting* preset = selectedPreset(); preset && !m_refreshing)
                preset->*field = on;
        });
        layout->addWidget(check);
    }
    auto* form = new QFormLayout;
    m_delimiter = new QLineEdit(tab);
    m_delimiter->setMaximumWidth(80);
    connect(m_delimiter, &QLineEdit::textEdited, this, [this](const QString& value) {
        if (ZNAdvancedReportBuildSetting* preset = selectedPreset())
            preset->csvDelimiter = value;
    });
    form->addRow(tr("CSV delimiter:"), m_delimiter);
    layout->addLayout(form);
    layout->addStretch(1);
    return tab;
}

// --- life cycle

void ZNAdvancedReportBuilderWindowController::setup()
{
    // The categories are handed to the chooser before a preset is selected, because selecting one
    // ends in syncUIFromDataColumns() and a browser reload that work on them. Without a document,
    // both context and project are passed as null.
    ObjectContext* context = m_document ? m_document->managedObjectContext() : nullptr;
    m_chooser.setDataCategories(ZNReportColumnChooser::buildReportDataCategories(context));
    m_chooser.dataColumns.clear();
    const QString predefined =
        m_foldersSet ? m_predefinedFolder : ZNAdvancedReportBuildSetting::predefinedPresetFolder();
    m_presets.loadPresets(predefined, userPresetFolder(), m_document ? m_document->project() : nullptr);
    reloadPresetList();
    // A stored row outside the list falls back to the first preset: with four presets, 3 is taken
    // as it is, while 4 or -1 becomes 0. If no presets were loaded, selectPreset(0) returns
    // without doing anything.
    const qint64 last = defaults().integerForKey(kLastSelectedKey);
    selectPreset(last >= 0 && std::size_t(last) < m_presets.settings.size() ? std::size_t(last) : 0);

    // The callback captures this directly, so the observer is kept in a member, which ends the
    // subscription on closing or with the window.
    m_forceCloseObserver =
        znObserveForceClose(*this, m_document.data(), [this] { closeAdvancedReportBuilderWindow(); });
}

void ZNAdvancedReportBuilderWindowController::beginSheet()
{
    resize(1100, 720);
    znShowReportSheet(*this, m_document.data());
}

void ZNAdvancedReportBuilderWindowController::closeAdvancedReportBuilderWindow()
{
    // The chooser can be ahead of the preset, so its columns are copied back before the presets
    // are saved. Saving first would write the older columns.
    if (ZNAdvancedReportBuildSetting* preset = selectedPreset())
        preset->scriptDataColumns = m_chooser.dataColumns;
    m_presets.saveCustomPresets(userPresetFolder());
    const std::optional<std::size_t> selected = selectedPresetIndex();
    // With nothing selected, row 0 is stored, which setup() accepts like any other row in range.
    defaults().setInteger(kLastSelectedKey, selected ? qint64(*selected) : 0);
    defaults().sync();
    // Assigning an empty observer ends the subscription to forced closing. The window is hidden,
    // not destroyed, so it would otherwise go on reacting to it.
    m_forceCloseObserver = ScopedObserver();
    hide();
}

// --- presets

std::optional<std::size_t> ZNAdvancedReportBuilderWindowController::selectedPresetIndex() const
{
    // The row is checked against the presets, not the list widget, since the two can differ in
    // length between a change to m_presets and the next reloadPresetList().
    const int row = m_presetList->currentRow();
    if (row < 0 || std::size_t(row) >= m_presets.settings.size())
        return std::nullopt;
    return std::size_t(row);
}

// The pointer goes into the vector of presets. Adding or removing a preset can invalidate it, so
// fetch it again after such a change and do not keep it in a callback. It is null when nothing is
// selected.
ZNAdvancedReportBuildSetting* ZNAdvancedReportBuilderWindowController::selectedPreset()
{
    const std::optional<std::size_t> index = selectedPresetIndex();
    return index ? &m_presets.settings[*index] : nullptr;
}

void ZNAdvancedReportBuilderWindowController::reloadPresetList()
{
    // clear() drops the current row, so the row is read before it and set again afterwards, with
    // the signals of both ignored. The number is kept, not the preset: after deleting row 1, row 1
    // is the preset that followed. If the list has become too short for the number, it is not
    // restored and the caller has to select a row.
    m_refreshing = true;
    const int row = m_presetList->currentRow();
    m_presetList->clear();
    for (const ZNAdvancedReportBuildSetting& preset : m_presets.settings)
        m_presetList->addItem(preset.displayName());
    if (row >= 0 && row < m_presetList->count())
        m_presetList->setCurrentRow(row);
    m_refreshing = false;
}

void ZNAdvancedReportBuilderWindowController::selectPreset(std::size_t index)
{
    if (index >= m_presets.settings.size())
        return;
    // A differing count shows that the list lags behind the presets; the requested row might not
    // exist in it yet.
    if (std::size_t(m_presetList->count()) != m_presets.settings.size())
        reloadPresetList();
    m_refreshing = true;
    m_presetList->setCurrentRow(int(index));
    m_refreshing = false;
    // Called directly because the signal was suppressed above. This also refreshes the controls
    // when the row was already current, a case in which currentRowChanged is not emitted at all.
    updateUIForSelectedPreset();
}

void ZNAdvancedReportBuilderWindowController::updateUIForSelectedPreset()
{
    ZNAdvancedReportBuildSetting* preset = selectedPreset();
    if (!preset) {
        qCInfo(lcReports) << "No preset selected!!";
        return;
    }
    // The order matters: the chooser takes over the preset's columns and syncs its own state to
    // them, and only then are the browser, table and sort pop-ups filled from the chooser.
    m_chooser.dataColumns = preset->scriptDataColumns;
    m_chooser.syncUIFromDataColumns();
    reloadBrowser();
    reloadTable();
    // This only queues the alert, so the remaining controls are filled before it can appear.
    scheduleMissingLanguageAlert();
    updateSortDescriptorEditUI();
    refreshSettingControls();
}

void ZNAdvancedReportBuilderWindowController::refreshSettingControls()
{
    ZNAdvancedReportBuildSetting* preset = selectedPreset();
    if (!preset)
        return;
    // setChecked() and setPlainText() emit the same signals as user edits. The flag has to cover
    // the whole block, or a half-loaded form would write into the preset.
    m_refreshing = true;
    for (const auto& [check, field] : m_boxes)
        check->setChecked(preset->*field);
    m_title->setText(preset->headerTitle.value_or(QString()));
    m_subTitle->setText(preset->headerSubTitle.value_or(QString()));
    m_footerFields[0]->setText(preset->footerLeft.value_or(QString()));
    m_footerFields[1]->setText(preset->footerCentre.value_or(QString()));
    m_footerFields[2]->setText(preset->footerRight.value_or(QString()));
    m_delimiter->setText(preset->csvDelimiter.value_or(QString()));
    // Absent text becomes empty text in the preset itself, which makes the dereference below
    // valid.
    if (!preset->headerExtraInformationString)
        preset->headerExtraInformationString = QString();
    m_extraInfo->setPlainText(*preset->headerExtraInformationString);
    // The picture is scaled to fit 4 pixels inside the label in both directions, which leaves room
    // for the frame. In the 128 by 128 label the limit is 124, so a 256 by 128 logo is drawn at
    // 124 by 62.
    m_logo->setPixmap(QPixmap::fromImage(
        preset->headerImage.scaled(m_logo->size() - QSize(4, 4), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    m_refreshing = false;
}

void ZNAdvancedReportBuilderWindowController::addNewPreset(const QString& name)
{
    // The current selection is passed along, and m_presets returns the index of the new preset.
    // The list is rebuilt before that index is selected, so that its row exists.
    const std::size_t index = m_presets.addNewPreset(name, selectedPresetIndex());
    reloadPresetList();
    selectPreset(index);
}

void ZNAdvancedReportBuilderWindowController::removeSelectedPreset()
{
    const std::optional<std::size_t> index = selectedPresetIndex();
    if (!index)
        return;
    // m_presets decides whether the preset may go. A refusal is shown at once, so the user is not
    // asked to confirm a deletion that cannot happen.
    if (std::optional<ZNPresetAlert> refused = m_presets.alertForRemoving(*index)) {
        alert(*refused);
        return;
    }
    AlertRequest request;
    request.title = tr("Delete report preset");
    request.message =
        tr("Do you really want to delete the report preset \"%1\"?").arg(m_presets.settings[*index].displayName());
    request.buttons = {tr("Delete"), tr("Cancel")};
    QPointer<ZNAdvancedReportBuilderWindowController> self(this);
    // The answer arrives later, so the callback keeps the index and not a pointer into the vector,
    // and compares it with the size again before use. Button 0 is Delete, by its place in
    // request.buttons.
    const std::size_t chosen = *index;
    AlertService::instance().ask(request, this, [self, chosen](AlertResponse response) {
        if (!self || response.button != 0 || chosen >= self->m_presets.settings.size())
            return;
        self->m_presets.removePreset(chosen);
        self->reloadPresetList();
        // Selects the preset that moved into the gap, or the new last one. Of four presets,
        // removing index 1 selects 1 again, and removing index 3 selects min(3, 2) = 2.
        self->selectPreset(std::min(chosen, self->m_presets.settings.size() - 1));
    });
}

void ZNAdvancedReportBuilderWindowController::revertCurrentBuiltInPreset()
{
    const std::optional<std::size_t> index = selectedPresetIndex();
    if (!index)
        return;
    // A returned alert means that the revert was refused. Otherwise the preset was changed inside
    // m_presets, so the chooser and the controls have to be loaded from it again.
    if (std::optional<ZNPresetAlert> refused =
            m_presets.revertPreset(*index, m_document ? m_document->project() : nullptr)) {
        alert(*refused);
        return;
    }
    updateUIForSelectedPreset();
}

void ZNAdvancedReportBuilderWindowController::importPreset()
{
    QPointer<ZNAdvancedReportBuilderWindowController> self(this);
    znImportPresetFile(
        *this, m_document.data(), tr("Report presets (*.znpreset)"),
        [self](const QByteArray& bytes, const QString& path) {
            // The callback returns false only when the bytes cannot be decoded. If the window has
            // gone in the meantime the preset is dropped, but the result is still true because the
            // file itself was readable.
            Expected<ZNAdvancedReportBuildSetting> preset = ZNAdvancedReportBuildSetting::fromArchivedData(bytes);
            if (!preset) {
                qCWarning(lcReports) << "Failed to decode preset" << path << preset.error().message;
                return false;
            }
            if (!self)
                return true;
            // The filters in the file name characters and scenes of the project it was made with,
            // so they are replaced by those of the current project.
            preset->updateScriptDataColumnsWithProject(self->m_document ? self->m_document->project() : nullptr);
            // An imported preset counts as the user's own: it is not predefined and not tied to a
            // file yet. It is appended at the end, so the selected row still means the same
            // preset.
            preset->predefinedDefault = false;
            preset->path.clear();
            self->m_presets.settings.push_back(std::move(*preset));
            self->reloadPresetList();
            return true;
        });
}

void ZNAdvancedReportBuilderWindowController::exportPreset()
{
    const ZNAdvancedReportBuildSetting* preset = selectedPreset();
    if (!preset)
        return;
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNVideoShouldPauseNotification), this);
    SavePanelRequest request;
    request.suggestedName = QStringLiteral("%1_ReportPreset.znpreset").arg(preset->name);
    request.nameFilters = {tr("Report presets (*.znpreset)")};
    QPointer<ZNAdvancedReportBuilderWindowController> self(this);
    // Archived before the panel opens, so the file holds the preset as it was at the click and the
    // callback needs no pointer into the vector.
    const QByteArray archived = preset->archivedData();
    FileDialogService::instance().save(request, this, [self, archived](const QString& path) {
        if (!self || path.isEmpty())
            return;
        QSaveFile file(path);
        // QSaveFile writes to a temporary file and replaces the target in commit(), so a failure
        // on the way leaves an existing file untouched. A short write is treated as a failure too.
        if (file.open(QIODevice::WriteOnly) && file.write(archived) == archived.size() && file.commit())
            return;
        qCWarning(lcReports) << "Failed to export preset" << path << file.errorString();
        self->alertLater({tr("Failed to export preset"),
                          tr("Failed to export preset to %1. %2").arg(QFileInfo(path).fileName(), file.errorString())});
    });
}

// The document's sheets show the message, so without a document nothing is shown.
void ZNAdvancedReportBuilderWindowController::alert(const ZNPresetAlert& message)
{
    if (m_document)
        m_document->sheets().showAlertMessageInformativeMessage(message.title, message.message);
}

// Shows the alert on the next turn of the main queue, after the file panel's callback has
// returned. The QPointer covers the window being destroyed before that turn comes.
void ZNAdvancedReportBuilderWindowController::alertLater(const ZNPresetAlert& message)
{
    QPointer<ZNAdvancedReportBuilderWindowController> self(this);
    mainQueue().nextTurn([self, message] {
        if (self)
            self->alert(message);
    });
}

// --- columns

void ZNAdvancedReportBuilderWindowController::reloadBrowser()
{
    // clear() invalidates the model's indexes, so the category is remembered as a row number. For
    // a field the parent's row is used: with field 2 of category 1 current, category 1 becomes
    // current again, not the field. With nothing current the row is -1 and nothing is restored.
    const QModelIndex current = m_browser->currentIndex();
    const int currentCategory = current.parent().isValid() ? current.parent().row() : current.row();
    m_browserModel->clear();
    for (const ZNScriptReportDataCategory& category : m_chooser.dataCategories()) {
        auto* item = new QStandardItem(category.name);
        item->setFont(rowFont(category.enabled));
        item->setEditable(false);
        for (const ZNScriptReportDataField& field : category.possibleSubFields) {
            auto* child = new QStandardItem(field.name);
            child->setFont(rowFont(field.enabled));
            child->setEditable(false);
            item->appendRow(child);
        }
        m_browserModel->appendRow(item);
    }
    if (currentCategory >= 0 && currentCategory < m_browserModel->rowCount())
        m_browser->setCurrentIndex(m_browserModel->index(currentCategory, 0));
}

// Empty when there is no document context, no default language or no name for it. The table passes
// it to tableCell() as it is.
QString ZNAdvancedReportBuilderWindowController::currentDefaultLanguageName() const
{
    ObjectContext* context = m_document ? m_document->managedObjectContext() : nullptr;
    ZNLanguage* language = context ? ZNLanguage::currentDefaultLanguageInContext(context) : nullptr;
    return language ? language->name().value_or(QString()) : QString();
}

void ZNAdvancedReportBuilderWindowController::reloadTable()
{
    const std::vector<ZNScriptDataColumn>& columns = m_chooser.dataColumns;
    const QString language = currentDefaultLanguageName();
    // The moveSection() calls below would emit sectionMoved, whose handler moves a column and
    // calls this method again. Blocking the header's signals prevents that recursion. After the
    // first of three sections was dragged to the end, the visual order is 1, 2, 0; the loop moves
    // section 0 back to the front and finds 1 and 2 already in place.
    QSignalBlocker blocker(m_table->horizontalHeader());
    m_table->clear();
    m_table->setColumnCount(int(columns.size()));
    m_table->setRowCount(columns.empty() ? 0 : m_chooser.tableRowCount());
    // A moved section is put back: the columns' order now lives in the list.
    for (int visual = 0; visual < m_table->columnCount(); ++visual)
        m_table->horizontalHeader()->moveSection(m_table->horizontalHeader()->visualIndex(visual), visual);
    for (std::size_t c = 0; c < columns.size(); ++c) {
        m_table->setHorizontalHeaderItem(int(c), new QTableWidgetItem(columns[c].name));
        for (int r = 0; r < m_table->rowCount(); ++r)
            m_table->setItem(r, int(c), new QTableWidgetItem(m_chooser.tableCell(c, r, language)));
    }
}

// Call after changing the chooser's columns so that the selected preset holds them too. Does
// nothing without a selection.
void ZNAdvancedReportBuilderWindowController::handOverColumns()
{
    if (ZNAdvancedReportBuildSetting* preset = selectedPreset())
        preset->scriptDataColumns = m_chooser.dataColumns;
}

// The chooser is changed first, since the browser fonts, the table, the preset's columns and the
// sort options are then renewed from it. A field of kNoField stands for the category as a whole.
void ZNAdvancedReportBuilderWindowController::doubleClickCatalogue(int category, int field)
{
    m_chooser.toggle(category, field);
    reloadBrowser();
    reloadTable();
    handOverColumns();
    updateSortDescriptorEditUI();
}

void ZNAdvancedReportBuilderWindowController::selectAllColumns()
{
    m_chooser.selectAllColumns();
    reloadBrowser();
    reloadTable();
    updateSortDescriptorEditUI();
}

void ZNAdvancedReportBuilderWindowController::removeAllColumns()
{
    m_chooser.removeAllColumns();
    reloadBrowser();
    reloadTable();
    updateSortDescriptorEditUI();
}

void ZNAdvancedReportBuilderWindowController::updateSortDescriptorEditUI()
{
    // The options come from the chooser, so this runs after column changes. The three pop-ups get
    // the same entries in the same order, which lets an index from the chooser be used directly as
    // a pop-up row. Without a selected preset they stay on the first entry.
    const std::vector<ZNReportSortKey> options = m_chooser.sortKeyOptions();
    for (QComboBox* popUp : m_sortPopUps) {
        QSignalBlocker blocker(popUp);
        popUp->clear();
        for (const ZNReportSortKey& option : options)
            popUp->addItem(option.name);
        popUp->setCurrentIndex(0);
    }
    ZNAdvancedReportBuildSetting* preset = selectedPreset();
    if (!preset)
        return;
    // The result holds one row for each of the three pop-ups, in the order sort by, then by, then
    // by.
    const std::array<int, 3> selected = m_chooser.updateSortKeys(preset->sortDescriptorKeys);
    for (int i = 0; i < 3; ++i) {
        QSignalBlocker blocker(m_sortPopUps[i]);
        m_sortPopUps[i]->setCurrentIndex(selected[std::size_t(i)]);
    }
}

void ZNAdvancedReportBuilderWindowController::changeSortOrderPopUp()
{
    // The three rows are read together whichever pop-up was used, and the preset's key list is
    // replaced as a whole.
    if (ZNAdvancedReportBuildSetting* preset = selectedPreset())
        preset->sortDescriptorKeys = m_chooser.sortKeysFromPopUps(
            {m_sortPopUps[0]->currentIndex(), m_sortPopUps[1]->currentIndex(), m_sortPopUps[2]->currentIndex()});
}

// The pending flag merges requests: selecting several presets with missing languages within one
// turn queues a single alert. It is cleared just before the alert is handled, so that a later
// selection can queue another.
void ZNAdvancedReportBuilderWindowController::scheduleMissingLanguageAlert()
{
    if (m_chooser.missingLanguageColumns().empty() || m_missingLanguageAlertPending)
        return;
    m_missingLanguageAlertPending = true;
    QPointer<ZNAdvancedReportBuilderWindowController> self(this);
    mainQueue().nextTurn([self] {
        if (self) {
            self->m_missingLanguageAlertPending = false;
            self->handleMissingLanguage();
        }
    });
}

void ZNAdvancedReportBuilderWindowController::handleMissingLanguage()
{
    // Checked again because the selection may have changed since the alert was queued, and the
    // chooser may no longer have such columns.
    if (m_chooser.missingLanguageColumns().empty())
        return;
    QStringList names;
    for (const ZNScriptDataColumn& column : m_chooser.missingLanguageColumns())
        names.append(column.name);
    AlertRequest request;
    request.title = tr("Missing Languages");
    request.message = tr("Language(s) for %1 could not be found in the project. Zarnel will reset the column(s).")
                          .arg(names.join(QStringLiteral(", ")));
    request.buttons = {tr("Reset")};
    QPointer<ZNAdvancedReportBuilderWindowController> self(this);
    // There is a single button, so the response is not examined. The reset acts on the chooser,
    // and the three views that depend on its columns are then rebuilt.
    AlertService::instance().ask(request, this, [self](AlertResponse) {
        if (!self)
            return;
        self->m_chooser.resetMissingLanguages();
        self->reloadBrowser();
        self->reloadTable();
        self->updateSortDescriptorEditUI();
    });
}

// --- header and logo

void ZNAdvancedReportBuilderWindowController::appendExtraInfo(const QString& text)
{
    ZNAdvancedReportBuildSetting* preset = selectedPreset();
    if (!preset)
        return;
    // The text is added to the preset and reaches the editor through refreshSettingControls(),
    // whose flag keeps the editor from writing it back.
    preset->headerExtraInformationString = preset->headerExtraInformationString.value_or(QString()) + text;
    refreshSettingControls();
}

void ZNAdvancedReportBuilderWindowController::addNumberOfScenesLine()
{
    // The marker is stored literally and no count is worked out here: the stored line is "Number
    // of Scenes: <#_of_scenes>". Passing it through arg() keeps it out of the translatable text,
    // where a changed marker would no longer match. The line break lets the next added line start
    // on its own.
    appendExtraInfo(tr("Number of Scenes: %1\n").arg(QStringLiteral("<#_of_scenes>")));
}

void ZNAdvancedReportBuilderWindowController::addNumberOfCharactersLine()
{
    appendExtraInfo(tr("Number of Characters: %1\n").arg(QStringLiteral("<#_of_characters>")));
}

void ZNAdvancedReportBuilderWindowController::addDurationOfProjectLine()
{
    appendExtraInfo(tr("Duration of Project: %1\n").arg(QStringLiteral("<project_dur>")));
}

void ZNAdvancedReportBuilderWindowController::addFramerateLine()
{
    appendExtraInfo(tr("Frames Per Second: %1\n").arg(QStringLiteral("<fps>")));
}

void ZNAdvancedReportBuilderWindowController::resetReportImage()
{
    if (ZNAdvancedReportBuildSetting* preset = selectedPreset()) {
        preset->headerImage = ZNAdvancedReportBuildSetting::defaultHeaderImage();
        refreshSettingControls();
    }
}

void ZNAdvancedReportBuilderWindowController::changeReportImage()
{
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNVideoShouldPauseNotification), this);
    QStringList patterns;
    // Builds the filter from the formats this Qt installation can read. With png and jpg, for
    // example, the filter would be "Images (*.png *.jpg)".
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        patterns.append(QStringLiteral("*.") + QString::fromLatin1(format));
    OpenPanelRequest request;
    request.nameFilters = {tr("Images (%1)").arg(patterns.join(u' '))};
    QPointer<ZNAdvancedReportBuilderWindowController> self(this);
    FileDialogService::instance().open(request, this, [self](const QStringList& paths) {
        if (!self || paths.isEmpty())
            return;
        // QImage does not throw on a missing or unreadable file but yields a null image, so the
        // check below catches both. Only the first chosen path is used.
        const QImage image(paths.first());
        if (image.isNull()) {
            self->alertLater({tr("Failed to open image"),
                              tr("Failed to change report image at %1.").arg(QFileInfo(paths.first()).fileName())});
            return;
        }
        // The preset is looked up when the file has been chosen, not when the panel was opened, so
        // a pointer made stale by changes in between is not used.
        if (ZNAdvancedReportBuildSetting* preset = self->selectedPreset()) {
            preset->headerImage = ZNAdvancedReportBuildSetting::fittedHeaderImage(image);
            self->refreshSettingControls();
        }
    });
}

// --- export

void ZNAdvancedReportBuilderWindowController::startExport()
{
    QStringList formats;
    const ZNAdvancedReportBuildSetting* preset = selectedPreset();
    if (preset) {
        if (preset->exportAsTXT)
            formats << QStringLiteral("txt");
        if (preset->exportAsCSV)
            formats << QStringLiteral("csv");
        if (preset->exportAsHTML)
            formats << QStringLiteral("html");
    }
    // The list is also empty when no preset is selected, so returning here is what makes
    // dereferencing preset below valid.
    if (formats.isEmpty()) {
        alert({tr("Export Types"),
               tr("There are no file formats selected. Please click the check boxes to export the report as a "
                  "particular file type.")});
        return;
    }
    // The preset as it is now is written in every format.
    const ZNAdvancedReportBuildSetting settings = *preset;
    QPointer<ZNAdvancedReportBuilderWindowController> self(this);
    ZNReportFormatChain::start(this, m_document.data(), QStringLiteral("Advanced Report"), formats,
                               [self, settings](const QString& path, const QString& format, ZNTask::Completion done) {
                                   if (!self)
                                       return;
                                   // The exporter is a member used for each format, so its window,
                                   // document, settings and columns are set again before
                                   // startExportTo(). That call takes over done, which is moved
                                   // and must not be used afterwards.
                                   self->m_exporter.setWindowForSheet(self);
                                   self->m_exporter.setZnDocument(self->m_document.data());
                                   self->m_exporter.settings = settings;
                                   // The columns are taken from the chooser because it can hold
                                   // edits that have not been copied into the preset.
                                   self->m_exporter.exportDataColumns = self->m_chooser.dataColumns;
                                   self->m_exporter.startExportTo(path, format, std::move(done));
                               });
}

} // namespace zn
