#include "Reports/AdvancedGenericExport/ZNAdvancedGenericExportWindowController.h"

#include "Common/Files/NNFileUtils.h"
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
#include <QPushButton>
#include <QSaveFile>
#include <QTableView>
#include <QVBoxLayout>

namespace zn {

namespace {

constexpr int kKindRole = Qt::UserRole + 1;
constexpr int kCodeRole = Qt::UserRole + 2;

ZNFilmedLineColumnType kindOf(const QListWidgetItem& item)
{
    const QVariant code = item.data(kCodeRole);
    return { item.data(kKindRole).toULongLong(),
        code.isValid() ? std::optional<QString>(code.toString()) : std::nullopt, 0.0 };
}

} // namespace

// The rows to be exported, each cell read when it is shown.
class ZNFilmedLinePreviewModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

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

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(m_lines.size()); }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(m_columns.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        return m_columns[std::size_t(index.column())].valueForFilmedLine(
            *m_lines[std::size_t(index.row())], m_languages[std::size_t(index.column())]);
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section >= int(m_columns.size()))
            return QAbstractTableModel::headerData(section, orientation, role);
        return m_columns[std::size_t(section)].title();
    }

private:
    std::vector<ZNFilmedLine*> m_lines;
    std::vector<ZNFilmedLineColumnType> m_columns;
    std::vector<const ZNLanguage*> m_languages;
};

QStringList ZNAdvancedGenericExportWindowController::supportedOutputFormatNames()
{
    return { tr("Microsoft Excel (.xlsx)"), tr("Comma-Separated Values (.csv)"),
        tr("Tab-Separated Values (.txt, .tsv)") };
}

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

ZNAdvancedGenericExportWindowController::ZNAdvancedGenericExportWindowController(QWidget* parent)
    : QDialog(parent)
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
    m_columns->setDragDropMode(QAbstractItemView::InternalMove);
    root->addLayout(top, 2);
    m_model = new ZNFilmedLinePreviewModel(this);
    m_preview = new QTableView(this);
    m_preview->setModel(m_model);
    m_preview->verticalHeader()->setVisible(false);
    m_preview->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    root->addWidget(m_preview, 3);
    auto* presets = new QHBoxLayout;
    m_presetPopUp = new QComboBox(this);
    auto* savePreset = new QPushButton(tr("Save Preset…"), this);
    auto* removePreset = new QPushButton(tr("Remove Preset"), this);
    presets->addWidget(new QLabel(tr("Preset:"), this));
    presets->addWidget(m_presetPopUp, 1);
    presets->addWidget(savePreset);
    presets->addWidget(removePreset);
    root->insertLayout(0, presets);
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
    const auto confirm = [this, popover, presetName] {
        popover->hide();
        addNewPreset(presetName->text());
    };
    connect(confirmAdd, &QPushButton::clicked, this, confirm);
    connect(presetName, &QLineEdit::returnPressed, this, confirm);
    connect(removePreset, &QPushButton::clicked, this, &ZNAdvancedGenericExportWindowController::removeSelectedPreset);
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

    connect(m_languages, &QListWidget::itemChanged, this, [this] { rebuildColumns(); });
    connect(m_characters, &QListWidget::itemChanged, this, [this] { updateExportRows(); });
    connect(m_columns, &QListWidget::itemChanged, this, [this] { refreshPreviewColumns(); });
    connect(m_columns->model(), &QAbstractItemModel::rowsMoved, this, [this] { refreshPreviewColumns(); });
    connect(cancel, &QPushButton::clicked, this, &ZNAdvancedGenericExportWindowController::cancelExport);
    connect(exportButton, &QPushButton::clicked, this, &ZNAdvancedGenericExportWindowController::confirmExport);
}

ZNAdvancedGenericExportWindowController::~ZNAdvancedGenericExportWindowController() = default;

void ZNAdvancedGenericExportWindowController::prepare()
{
    ObjectContext* context = m_document ? m_document->managedObjectContext() : nullptr;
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
            if (language->isDefault().value_or(false))
                m_defaultLanguageCode = language->code().value_or(QString());
        }
        for (ZNCharacter* character : context->fetch<ZNCharacter>({}, { SortDescriptor::by(ZNCharacter::Order) })) {
            auto* item = new QListWidgetItem(character->name().value_or(QString()), m_characters);
            item->setData(kCodeRole, character->uuid().value_or(QString()));
            item->setCheckState(Qt::Checked);
        }
    }
    rebuildColumns();
    updateExportRows();
    loadPresets();
    selectPreset(0);
}

UserDefaults& ZNAdvancedGenericExportWindowController::defaults() const
{
    return m_defaults ? *m_defaults : UserDefaults::standard();
}

QString ZNAdvancedGenericExportWindowController::presetFolder() const
{
    if (!m_presetFolder.isEmpty())
        return m_presetFolder;
    Expected<QString> folder = NNFileUtils::findPathToApplicationSupportDirectory(NNFileUtils::applicationBundleName());
    if (!folder) {
        qCWarning(lcReports) << "Failed to load application support directory" << folder.error().message;
        return {};
    }
    return *folder;
}

void ZNAdvancedGenericExportWindowController::loadPresets()
{
    m_presets = ZNAdvancedGenericExportPresets::loadPresets(presetFolder());
    QSignalBlocker blocker(m_presetPopUp);
    m_presetPopUp->clear();
    for (const ZNAdvancedGenericExportPresetItem& item : m_presets)
        m_presetPopUp->addItem(item.name);
}

ZNAdvancedGenericExportOptions ZNAdvancedGenericExportWindowController::currentExportOptionsWithName(
    const QString& name) const
{
    ZNAdvancedGenericExportOptions options;
    options.name = name;
    int shown = 0;
    for (int i = 0; i < m_columns->count(); ++i) {
        const QListWidgetItem* item = m_columns->item(i);
        ZNFilmedLineColumnType kind = kindOf(*item);
        if (item->checkState() == Qt::Checked) {
            kind.desiredWidth = m_preview->columnWidth(shown++) / 7.5;
            options.selected.push_back(kind);
            if (kind.languageCode && !options.usedLanguages.contains(*kind.languageCode))
                options.usedLanguages.append(*kind.languageCode);
        }
        options.order.push_back(kind);
    }
    for (int i = 0; i < m_languages->count(); ++i) {
        options.allLanguages.append(m_languages->item(i)->data(kCodeRole).toString());
        if (m_languages->item(i)->checkState() == Qt::Checked)
            options.filteredLanguages.append(m_languages->item(i)->data(kCodeRole).toString());
    }
    for (int i = 0; i < m_characters->count(); ++i) {
        options.allCharacters.append(m_characters->item(i)->text());
        if (m_characters->item(i)->checkState() == Qt::Checked)
            options.filteredCharacters.append(m_characters->item(i)->text());
    }
    return options;
}

void ZNAdvancedGenericExportWindowController::selectPreset(int index)
{
    if (index < 0 || std::size_t(index) >= m_presets.size())
        return;
    {
        QSignalBlocker blocker(m_presetPopUp);
        m_presetPopUp->setCurrentIndex(index);
    }
    const ZNAdvancedGenericExportPresetItem& item = m_presets[std::size_t(index)];
    if (item.selectAll) {
        QSignalBlocker languages(m_languages);
        QSignalBlocker characters(m_characters);
        for (QListWidget* list : { m_languages, m_characters })
            for (int i = 0; i < list->count(); ++i)
                list->item(i)->setCheckState(Qt::Checked);
        rebuildColumns();
        updateExportRows();
        return;
    }
    std::optional<ZNAdvancedGenericExportOptions> options = item.preset;
    if (item.fromUserDefaults) {
        const QByteArray data = defaults().dataForKey(ZNAdvancedGenericExportPresets::kLastUsedKey);
        if (data.isEmpty())
            return;
        Expected<ZNAdvancedGenericExportOptions> read = ZNAdvancedGenericExportOptions::fromArchivedData(data);
        if (!read)
            return;
        options = *read;
    }
    if (options)
        applyPreset(*options);
}

void ZNAdvancedGenericExportWindowController::applyFilters(const ZNAdvancedGenericExportOptions& options)
{
    const auto apply = [](QListWidget* list, const QStringList& all, const QStringList& filtered, bool byCode) {
        if (QSet<QString>(all.cbegin(), all.cend()) == QSet<QString>(filtered.cbegin(), filtered.cend()))
            return;
        for (int i = 0; i < list->count(); ++i) {
            QListWidgetItem* item = list->item(i);
            const QString key = byCode ? item->data(kCodeRole).toString() : item->text();
            if (all.contains(key))
                item->setCheckState(Qt::Unchecked);
            if (filtered.contains(key))
                item->setCheckState(Qt::Checked);
        }
    };
    {
        QSignalBlocker languages(m_languages);
        QSignalBlocker characters(m_characters);
        apply(m_languages, options.allLanguages, options.filteredLanguages, true);
        apply(m_characters, options.allCharacters, options.filteredCharacters, false);
    }
    rebuildColumns();
    updateExportRows();
}

void ZNAdvancedGenericExportWindowController::applyColumns(
    const std::vector<ZNFilmedLineColumnType>& order, const std::vector<ZNFilmedLineColumnType>& shown)
{
    const auto same = [](const ZNFilmedLineColumnType& a, const ZNFilmedLineColumnType& b) {
        return a.type == b.type && (!a.isLocalisable() || a.languageCode == b.languageCode);
    };
    std::vector<ZNFilmedLineColumnType> current;
    for (int i = 0; i < m_columns->count(); ++i)
        current.push_back(kindOf(*m_columns->item(i)));
    std::vector<ZNFilmedLineColumnType> reordered;
    for (const ZNFilmedLineColumnType& wanted : order) {
        const auto found = std::find_if(current.begin(), current.end(), [&](const auto& k) { return same(k, wanted); });
        if (found != current.end()) {
            reordered.push_back(*found);
            current.erase(found);
        }
    }
    reordered.insert(reordered.end(), current.begin(), current.end());
    QSignalBlocker blocker(m_columns);
    m_columns->clear();
    for (const ZNFilmedLineColumnType& kind : reordered) {
        auto* item = new QListWidgetItem(kind.title(), m_columns);
        item->setData(kKindRole, QVariant::fromValue(kind.type));
        item->setData(kCodeRole, kind.languageCode ? QVariant(*kind.languageCode) : QVariant());
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled);
        const bool visible = std::any_of(shown.cbegin(), shown.cend(), [&](const auto& k) { return same(k, kind); });
        item->setCheckState(visible ? Qt::Checked : Qt::Unchecked);
    }
    refreshPreviewColumns();
}

void ZNAdvancedGenericExportWindowController::applyPreset(const ZNAdvancedGenericExportOptions& options)
{
    QStringList projectCodes;
    for (int i = 0; i < m_languages->count(); ++i)
        projectCodes.append(m_languages->item(i)->data(kCodeRole).toString());
    const bool complete = std::all_of(options.usedLanguages.cbegin(), options.usedLanguages.cend(),
        [&](const QString& code) { return projectCodes.contains(code); });
    if (complete) {
        applyFilters(options);
        applyColumns(options.order, options.selected);
        return;
    }
    qCInfo(lcReports) << "Missing languages";
    AlertRequest request;
    request.title = tr("Missing language(s)");
    request.message = tr("The project doesn't have all the languages in the preset.");
    request.buttons = { tr("Use project languages"), tr("Ignore missing languages"), tr("Cancel") };
    QPointer<ZNAdvancedGenericExportWindowController> self(this);
    AlertService::instance().ask(request, this, [self, options, projectCodes](AlertResponse response) {
        if (!self || response.button == 2)
            return;
        self->applyFilters(options);
        std::vector<ZNFilmedLineColumnType> shown = options.selected;
        if (response.button == 0) {
            // Each language kind, at its first place, stands for every project language.
            std::vector<ZNFilmedLineColumnType> expanded;
            QSet<quint64> done;
            for (const ZNFilmedLineColumnType& kind : shown) {
                if (!kind.isLocalisable()) {
                    expanded.push_back(kind);
                } else if (!done.contains(kind.type)) {
                    done.insert(kind.type);
                    for (const QString& code : projectCodes)
                        expanded.push_back({ kind.type, code, kind.desiredWidth });
                }
            }
            shown = expanded;
        }
        self->applyColumns(options.order, shown);
    });
}

bool ZNAdvancedGenericExportWindowController::addNewPreset(const QString& name)
{
    const QString folder = presetFolder();
    if (folder.isEmpty())
        return false;
    const QString path = ZNAdvancedGenericExportPresets::freePresetPath(folder, QDateTime::currentDateTime());
    const QByteArray data = currentExportOptionsWithName(name).archivedData();
    QSaveFile file(path);
    if (!(file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit())) {
        qCWarning(lcReports) << "Failed to write preset to" << path << file.errorString();
        return false;
    }
    loadPresets();
    selectPreset(int(m_presets.size()) - 1);
    return true;
}

void ZNAdvancedGenericExportWindowController::removeSelectedPreset()
{
    const int index = m_presetPopUp->currentIndex();
    if (index < 0 || std::size_t(index) >= m_presets.size())
        return;
    const ZNAdvancedGenericExportPresetItem& item = m_presets[std::size_t(index)];
    if (!item.canEdit || item.filepath.isEmpty())
        return;
    QFile::remove(item.filepath);
    loadPresets();
    selectPreset(0);
}

void ZNAdvancedGenericExportWindowController::beginSheet()
{
    m_forceCloseObserver = znObserveForceClose(*this, m_document.data(), [this] { cancelExport(); });
    znShowReportSheet(*this, m_document.data());
}

std::vector<ZNFilmedLineColumnType> ZNAdvancedGenericExportWindowController::defaultPossibleColumnTypes() const
{
    std::vector<ZNFilmedLineColumnType> types = ZNFilmedLineColumnType::nonLocalisableTypes();
    QStringList codes;
    for (int i = 0; i < m_languages->count(); ++i)
        if (m_languages->item(i)->checkState() == Qt::Checked)
            codes.append(m_languages->item(i)->data(kCodeRole).toString());
    if (codes.removeAll(m_defaultLanguageCode) > 0)
        codes.prepend(m_defaultLanguageCode);
    for (const QString& code : codes)
        for (const ZNFilmedLineColumnType& type : ZNFilmedLineColumnType::localisableTypesWithLanguageCode(code))
            types.push_back(type);
    for (const ZNFilmedLineColumnType& type : ZNFilmedLineColumnType::typesForTracking())
        types.push_back(type);
    return types;
}

void ZNAdvancedGenericExportWindowController::rebuildColumns()
{
    QSignalBlocker blocker(m_columns);
    m_columns->clear();
    for (const ZNFilmedLineColumnType& type : defaultPossibleColumnTypes()) {
        auto* item = new QListWidgetItem(type.title(), m_columns);
        item->setData(kKindRole, QVariant::fromValue(type.type));
        item->setData(kCodeRole, type.languageCode ? QVariant(*type.languageCode) : QVariant());
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled);
        item->setCheckState(Qt::Checked);
    }
    refreshPreviewColumns();
}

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
    std::vector<ZNFilmedLineColumnType> columns;
    for (int i = 0; i < m_columns->count(); ++i) {
        const QListWidgetItem* item = m_columns->item(i);
        if (item->checkState() != Qt::Checked)
            continue;
        columns.push_back(kindOf(*item));
    }
    m_model->reset(m_model->lines(), std::move(columns), m_document ? m_document->managedObjectContext() : nullptr);
}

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
    m_model->reset(std::move(rows), {}, context);
    refreshPreviewColumns();
}

QStringList ZNAdvancedGenericExportWindowController::exportLineUUIDs() const
{
    QStringList uuids;
    for (const ZNFilmedLine* line : m_model->lines())
        uuids.append(line->uuid().value_or(QString()));
    return uuids;
}

void ZNAdvancedGenericExportWindowController::cancelExport()
{
    m_forceCloseObserver = ScopedObserver();
    hide();
}

void ZNAdvancedGenericExportWindowController::confirmExport()
{
    const QString formatName = m_format->currentText();
    const std::optional<ZNAdvancedExportFormat> format = formatOfName(formatName);
    if (!format)
        return;
    m_forceCloseObserver = ScopedObserver();
    hide();
    defaults().setObject(ZNAdvancedGenericExportPresets::kLastUsedKey,
        currentExportOptionsWithName(QStringLiteral("- Last used")).archivedData());
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNVideoShouldPauseNotification), this);
    SavePanelRequest request;
    const QString base = QStringLiteral("Export_%1").arg(m_document ? m_document->projectNameForPrint() : QString());
    switch (*format) {
    case ZNAdvancedExportFormat::CSV:
        request.suggestedName = base + QStringLiteral(".csv");
        request.nameFilters = { QStringLiteral("CSV (*.csv *.txt)") };
        break;
    case ZNAdvancedExportFormat::TSV:
        request.suggestedName = base + QStringLiteral(".txt");
        request.nameFilters = { QStringLiteral("Tab-separated text (*.txt *.tsv)") };
        break;
    case ZNAdvancedExportFormat::XLSX:
        request.suggestedName = base + QStringLiteral(".xlsx");
        request.nameFilters = { QStringLiteral("Excel (*.xlsx)") };
        break;
    }
    QPointer<ZNAdvancedGenericExportWindowController> self(this);
    const ZNAdvancedExportFormat chosen = *format;
    FileDialogService::instance().save(
        request, m_document ? m_document->windowForSheet() : nullptr, [self, chosen](const QString& path) {
            if (!self || path.isEmpty())
                return;
            mainQueue().nextTurn([self, chosen, path] {
                if (self)
                    self->startExportTaskFor(path, chosen);
            });
        });
}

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
    task->setCompletionBlock([self, path](bool ok, const ZNError& error) {
        if (!self)
            return;
        if (ok) {
            if (self->m_reveal)
                self->m_reveal(path);
            return;
        }
        if (self->m_document)
            self->m_document->sheets().showAlertMessageInformativeMessage(
                tr("Failed to export"), error.message.isEmpty() ? tr("Error.") : error.message);
    });
    task->start();
}

} // namespace zn
