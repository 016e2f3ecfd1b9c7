#include "GenericImport/Sheet/ZNCSVScriptImportWindowController.h"

#include "Document/Document.h"
#include "Document/ZNDocumentSheets.h"
#include "GenericImport/ColumnTypeDetection/ZNScriptColumnTypeDetector.h"
#include "GenericImport/Detector/GenericImportLog.h"
#include "GenericImport/Detector/ZNNoteStringDetectorItem.h"
#include "GenericImport/Merge/ZNMergeProjectEvaluator.h"
#include "GenericImport/Readers/ZNDelimitedTableLoader.h"
#include "GenericImport/Sheet/ZNCSVScriptImportTypeSelectPopoverViewController.h"
#include "GenericImport/UI/ZNMergeImportOptionWindowController.h"
#include "GenericImport/UI/ZNNoteStringDetectorConfigViewController.h"
#include "GenericImport/ZNGenericImportTask.h"
#include "MainWindow/ZNShellNotifications.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNLineNotifications.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Platform/AlertService.h"
#include "Platform/MainQueue.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "Platform/UserDefaults.h"
#include "ScriptEditor/Pickers/ZNSingleLanguageSelectionViewController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableView>
#include <QThreadPool>
#include <QVBoxLayout>

#include <limits>

namespace zn {

namespace {

// The file as the sheet's preview shows it: its head. Laying out a whole long table held up the
// window; the rows are all in the table below.
QString previewOf(const QString& text)
{
    constexpr qsizetype kPreviewLength = 64 * 1024;
    if (text.size() <= kPreviewLength)
        return text;
    const qsizetype cut = text.lastIndexOf(u'\n', kPreviewLength);
    return text.left(cut > 0 ? cut : kPreviewLength) + QStringLiteral("\n…");
}

using K = ZNImportColumnType;

const QString kSplitSentencesKey = QStringLiteral("sentence_slice_enabled");
const QString kExtractNotesKey = QStringLiteral("extract_note_enabled");
const QString kEnclosureIndexKey = QStringLiteral("note_enclosure_index");
const QString kAppendLinesKey = QStringLiteral("zn_import_append_lines");
const QString kAvoidOverlapKey = QStringLiteral("zn_avoid_overlap_lines_enabled");
const QString kAvoidOverlapMarginKey = QStringLiteral("zn_avoid_overlap_lines_margin");
const QString kEndTimeKey = QStringLiteral("zn_end_time_based_on_next_start");
const QString kEndTimePerCharacterKey = QStringLiteral("zn_end_time_based_on_next_start_per_char");

constexpr int kIncludeColumnWidth = 20;

// The rate the detection and validation check frames against: none (no limit) below 1 fps.
double frameLimit(const QList<ZNFramesPerSecondOption>& options, int index)
{
    const float rate = index >= 0 && index < options.size() ? options[index].frameRate() : 0.0f;
    return rate <= 1.0f ? std::numeric_limits<double>::max() : double(rate);
}

QString firstLineToolTip()
{
    return ZNCSVScriptImportWindowController::tr("Use first line to determine the types of each column");
}

} // namespace

// --- header

ZNCSVScriptImportTableHeaderView::ZNCSVScriptImportTableHeaderView(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
}

void ZNCSVScriptImportTableHeaderView::mousePressEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    const int section = logicalIndexAt(point);
    if (section >= 0) {
        const int left = sectionViewportPosition(section);
        const int right = left + sectionSize(section);
        if (point.x() - left <= kEdgeMargin || right - point.x() <= kEdgeMargin) {
            QHeaderView::mousePressEvent(event);
            return;
        }
    }
    if (delegate && delegate(section, point)) {
        event->accept();
        return;
    }
    QHeaderView::mousePressEvent(event);
}

// --- table model

ZNCSVScriptImportTableModel::ZNCSVScriptImportTableModel(ZNCSVScriptImportWindowController& sheet)
    : QAbstractTableModel(&sheet), m_sheet(sheet)
{
}

int ZNCSVScriptImportTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_sheet.m_rowData.size());
}

int ZNCSVScriptImportTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_sheet.m_numberOfColumns);
}

QVariant ZNCSVScriptImportTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= m_sheet.m_rowData.size())
        return {};
    const ZNScriptImportDataRow& row = *m_sheet.m_rowData[size_t(index.row())];
    const int column = index.column();
    if (column == 0)
        return role == Qt::CheckStateRole ? QVariant(row.shouldImport ? Qt::Checked : Qt::Unchecked) : QVariant();
    const qsizetype cell = column - 1;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return cell < row.rowDataValues.size() ? row.rowDataValues[cell] : QString();
    case Qt::ForegroundRole:
        return row.colourOfDataAtIndex(cell) == ZNCellColour::Red ? QVariant(QColor(Qt::red)) : QVariant();
    case Qt::ToolTipRole: {
        const std::optional<QString> tip = row.toolTipOfDataAtIndex(cell);
        return tip ? QVariant(*tip) : QVariant();
    }
    default:
        return {};
    }
}

bool ZNCSVScriptImportTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid())
        return false;
    if (index.column() == 0 && role == Qt::CheckStateRole) {
        m_sheet.changeShouldImport(index.row(), value.toInt() == Qt::Checked);
        return true;
    }
    if (index.column() > 0 && role == Qt::EditRole) {
        m_sheet.rowDataDidEndEdit(index.row(), index.column(), value.toString());
        return true;
    }
    return false;
}

QVariant ZNCSVScriptImportTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    return m_sheet.titleOfColumn(section);
}

Qt::ItemFlags ZNCSVScriptImportTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (index.column() == 0)
        return Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

void ZNCSVScriptImportTableModel::reload()
{
    beginResetModel();
    endResetModel();
}

// --- the sheet

struct ZNCSVScriptImportWindowController::LoadResult {
    QString text;
    ZNScriptImportDataRows rows;
    std::uint64_t numberOfColumns = 1;
    bool failed = false;
    bool headerTested = false;
    bool firstLineAsHeader = false;
    QStringList firstLineRawData;
    bool detected = false;
    bool hintUsed = false;
    bool recognised = true;
    bool asFeetAndFrames = false;
    ZNScriptImportDataColumns columns;
    // The frame rate index the detection validated the included rows at with its columns; -1:
    // not validated.
    int validatedAtFps = -1;
};

ZNCSVScriptImportWindowController::ZNCSVScriptImportWindowController(UserDefaults& defaults, QWidget* parent)
    : QDialog(parent), m_defaults(defaults)
{
    setObjectName(QStringLiteral("ZNCSVScriptImportWindowController"));
    setWindowTitle(tr("Import Script Table"));
    setWindowModality(Qt::WindowModal);
    m_allFps = ZNFramesPerSecondOption::possibleFpsOptions();
    buildLayout();
    resize(980, 680);
}

ZNCSVScriptImportWindowController::~ZNCSVScriptImportWindowController()
{
    // The dialog hides and its children go only after this sheet's members are gone, and a
    // hiding table lays itself out again, asking the model for column titles: both happen now,
    // while the sheet is still whole.
    hide();
    m_table->setModel(nullptr);
}

void ZNCSVScriptImportWindowController::buildLayout()
{
    auto* layout = new QVBoxLayout(this);
    m_pathLabel = new QLabel(this);
    m_pathLabel->setObjectName(QStringLiteral("pathToImport"));
    m_pathLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_pathLabel);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    m_preview = new QPlainTextEdit(splitter);
    m_preview->setObjectName(QStringLiteral("originalString"));
    m_preview->setReadOnly(true);
    m_preview->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_table = new QTableView(splitter);
    m_table->setObjectName(QStringLiteral("rowTable"));
    m_header = new ZNCSVScriptImportTableHeaderView(m_table);
    m_header->delegate = [this](int section, QPoint point) { return tableColumnHeaderDidSelect(section, point); };
    m_table->setHorizontalHeader(m_header);
    m_model = new ZNCSVScriptImportTableModel(*this);
    m_table->setModel(m_model);
    m_table->verticalHeader()->setDefaultSectionSize(22);
    m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 4);
    layout->addWidget(splitter, 1);

    auto named = [](QWidget* widget, const char* name) {
        widget->setObjectName(QString::fromLatin1(name));
        return widget;
    };
    auto* rowOne = new QHBoxLayout;
    m_firstLineCheck = new QCheckBox(this);
    named(m_firstLineCheck, "firstLineAsHeader");
    m_firstLineLabel = new QLabel(tr("First line is a header"), this);
    m_firstLineLabel->setToolTip(firstLineToolTip());
    m_reloadButton = new QPushButton(tr("Reload"), this);
    named(m_reloadButton, "reload");
    m_rescanButton = new QPushButton(tr("Rescan"), this);
    named(m_rescanButton, "rescan");
    m_rescanButton->setToolTip(tr("Detect the column types again from the ticked rows"));
    rowOne->addWidget(m_firstLineCheck);
    rowOne->addWidget(m_firstLineLabel);
    rowOne->addStretch();
    rowOne->addWidget(m_reloadButton);
    rowOne->addWidget(m_rescanButton);
    layout->addLayout(rowOne);

    auto* grid = new QGridLayout;
    m_languageButton = new QPushButton(QStringLiteral("N/A ..."), this);
    named(m_languageButton, "language");
    m_detectLanguageButton = new QPushButton(tr("Detect"), this);
    named(m_detectLanguageButton, "detectLanguage");
    auto* languageRow = new QHBoxLayout;
    languageRow->addWidget(m_languageButton, 1);
    languageRow->addWidget(m_detectLanguageButton);
    grid->addWidget(new QLabel(tr("Default language:"), this), 0, 0);
    grid->addLayout(languageRow, 0, 1);
    m_fpsPopUp = new QComboBox(this);
    named(m_fpsPopUp, "framerate");
    for (const ZNFramesPerSecondOption& option : m_allFps)
        m_fpsPopUp->addItem(option.name());
    m_feetAndFrames = new QCheckBox(tr("Times are feet+frames"), this);
    named(m_feetAndFrames, "feetAndFrames");
    auto* fpsRow = new QHBoxLayout;
    fpsRow->addWidget(m_fpsPopUp);
    fpsRow->addWidget(m_feetAndFrames);
    fpsRow->addStretch();
    grid->addWidget(new QLabel(tr("Frame rate:"), this), 1, 0);
    grid->addLayout(fpsRow, 1, 1);
    m_splitSentences = new QCheckBox(tr("Split lines into sentences"), this);
    named(m_splitSentences, "splitSentences");
    m_appendLines = new QCheckBox(tr("Join rows holding only script text to the row above"), this);
    named(m_appendLines, "appendLines");
    grid->addWidget(m_splitSentences, 2, 1);
    grid->addWidget(m_appendLines, 3, 1);
    m_extractNotes = new QCheckBox(tr("Extract on-screen notes enclosed in"), this);
    named(m_extractNotes, "extractNotes");
    m_enclosures = new QComboBox(this);
    named(m_enclosures, "enclosures");
    m_enclosures->addItems(ZNNoteStringDetector::enclosureOptions());
    m_enclosureEditButton = new QPushButton(tr("Edit…"), this);
    named(m_enclosureEditButton, "editEnclosures");
    m_noteString = new QLabel(this);
    auto* noteRow = new QHBoxLayout;
    noteRow->addWidget(m_extractNotes);
    noteRow->addWidget(m_enclosures);
    noteRow->addWidget(m_enclosureEditButton);
    noteRow->addWidget(m_noteString, 1);
    grid->addLayout(noteRow, 4, 1);
    m_avoidOverlap = new QCheckBox(tr("Avoid overlapping lines, with a margin of"), this);
    named(m_avoidOverlap, "avoidOverlap");
    m_avoidOverlapMargin = new QSpinBox(this);
    named(m_avoidOverlapMargin, "avoidOverlapMargin");
    m_avoidOverlapMargin->setRange(0, 10000);
    m_avoidOverlapMargin->setSuffix(tr(" ms"));
    auto* overlapRow = new QHBoxLayout;
    overlapRow->addWidget(m_avoidOverlap);
    overlapRow->addWidget(m_avoidOverlapMargin);
    overlapRow->addStretch();
    grid->addLayout(overlapRow, 5, 1);
    m_endTimeAdjust = new QCheckBox(tr("End lines at the next line's start"), this);
    named(m_endTimeAdjust, "endTimeAdjust");
    m_endTimePerCharacter = new QCheckBox(tr("per character"), this);
    named(m_endTimePerCharacter, "endTimePerCharacter");
    auto* endRow = new QHBoxLayout;
    endRow->addWidget(m_endTimeAdjust);
    endRow->addWidget(m_endTimePerCharacter);
    endRow->addStretch();
    grid->addLayout(endRow, 6, 1);
    layout->addLayout(grid);

    auto* bottom = new QHBoxLayout;
    m_progress = new QProgressBar(this);
    named(m_progress, "progress");
    m_progress->setRange(0, 0);
    m_progress->setMaximumWidth(160);
    m_progress->hide();
    m_cancelButton = new QPushButton(tr("Cancel"), this);
    named(m_cancelButton, "cancel");
    m_importButton = new QPushButton(tr("Import"), this);
    named(m_importButton, "import");
    m_importButton->setDefault(true);
    bottom->addWidget(m_progress);
    bottom->addStretch();
    bottom->addWidget(m_cancelButton);
    bottom->addWidget(m_importButton);
    layout->addLayout(bottom);

    connect(m_reloadButton, &QPushButton::clicked, this, [this] { reloadFile(); });
    connect(m_rescanButton, &QPushButton::clicked, this, [this] { startRescan(); });
    connect(m_firstLineCheck, &QCheckBox::clicked, this, [this](bool on) { setFirstLineAsHeader(on); });
    connect(m_languageButton, &QPushButton::clicked, this, [this] { changeLanguage(); });
    connect(m_detectLanguageButton, &QPushButton::clicked, this, [this] { detectDefaultLanguage(); });
    connect(m_fpsPopUp, &QComboBox::activated, this, [this](int index) { setSelectedFpsIndex(index); });
    connect(m_feetAndFrames, &QCheckBox::clicked, this, [this](bool on) { m_asFeetAndFrames = on; });
    connect(m_splitSentences, &QCheckBox::clicked, this, [this](bool on) { shouldSplitSentences = on; });
    connect(m_appendLines, &QCheckBox::clicked, this,
            [this](bool on) { shouldAppendLinesIfNoOtherColumnTypeProvided = on; });
    connect(m_extractNotes, &QCheckBox::clicked, this, [this](bool on) { extractOnScreenNotes = on; });
    connect(m_enclosures, &QComboBox::activated, this,
            [this](int index) { selectedOnScreenNoteEnclosureIndex = index; });
    connect(m_enclosureEditButton, &QPushButton::clicked, this, [this] { openNoteExtractConfigPopover(); });
    // The timing options live in the user defaults only.
    connect(m_avoidOverlap, &QCheckBox::clicked, this, [this](bool on) { m_defaults.setBool(kAvoidOverlapKey, on); });
    connect(m_avoidOverlapMargin, &QSpinBox::valueChanged, this,
            [this](int value) { m_defaults.setInteger(kAvoidOverlapMarginKey, value); });
    connect(m_endTimeAdjust, &QCheckBox::clicked, this, [this](bool on) { m_defaults.setBool(kEndTimeKey, on); });
    connect(m_endTimePerCharacter, &QCheckBox::clicked, this,
            [this](bool on) { m_defaults.setBool(kEndTimePerCharacterKey, on); });
    connect(m_importButton, &QPushButton::clicked, this, [this] { confirmImport(); });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancelImport(); });
}

void ZNCSVScriptImportWindowController::setUrlToImport(const QString& path, const QString& shownPath)
{
    m_path = path;
    m_shownPath = shownPath.isEmpty() ? path : shownPath;
    m_pathLabel->setText(pathToImport());
}

QString ZNCSVScriptImportWindowController::pathToImport() const
{
    const QString home = QDir::homePath();
    if (!home.isEmpty() && m_shownPath.startsWith(home + u'/'))
        return u'~' + m_shownPath.mid(home.size());
    return m_shownPath;
}

ZNScriptColumnTypeDetector& ZNCSVScriptImportWindowController::detector()
{
    if (!m_detector)
        m_detector = std::make_shared<ZNScriptColumnTypeDetector>();
    return *m_detector;
}

void ZNCSVScriptImportWindowController::prepareWindow()
{
    m_headerTestPending = true;
    ZNLanguage* defaultLanguage =
        znDocument ? ZNLanguage::currentDefaultLanguageInContext(znDocument->managedObjectContext()) : nullptr;
    const QString defaultCode = defaultLanguage ? defaultLanguage->code().value_or(QString()) : QString();
    detector().dataRows = m_rowData;
    m_canStartImport = false;
    const std::int64_t index = ZNLanguageTemplate::indexOfPossibleLanguageTemplatesWithLanguageCode(defaultCode);
    const auto& languages = ZNLanguageTemplate::possibleLanguageTemplates();
    if (index >= 0 && index < languages.size())
        setSelectedLanguageTemplate(languages[index]);
    else
        qCInfo(lcGenericImport) << defaultCode << "not found";
    m_selectedFpsIndex = 2;
    changeDetectorDefaultLanguage();
    selectedOnScreenNoteEnclosureIndex = int(m_defaults.integerForKey(kEnclosureIndexKey));
    shouldSplitSentences = m_defaults.boolForKey(kSplitSentencesKey);
    extractOnScreenNotes = m_defaults.boolForKey(kExtractNotesKey);
    shouldAppendLinesIfNoOtherColumnTypeProvided = m_defaults.boolForKey(kAppendLinesKey);
    QPointer<ZNCSVScriptImportWindowController> guard(this);
    m_forceClose.reset();
    if (znDocument)
        m_forceClose = ScopedObserver(NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(kZNSheetShouldForceToCloseNotification), znDocument->notificationObject(),
            [guard](const Notification&) {
                if (guard)
                    guard->cancelImport();
            }));
    updateNoteStringDetectorGroup(ZNNoteStringDetectorItemList::lastUsedNoteStringDetectors(m_defaults));
    updateOptionControls();
}

void ZNCSVScriptImportWindowController::updateOptionControls()
{
    m_firstLineCheck->setChecked(m_firstLineAsHeader);
    m_fpsPopUp->setCurrentIndex(m_selectedFpsIndex);
    QPalette palette = m_fpsPopUp->palette();
    palette.setColor(QPalette::ButtonText, m_canStartImport || m_fpsToolTip.isEmpty()
                                               ? this->palette().color(QPalette::ButtonText)
                                               : QColor(Qt::red));
    palette.setColor(QPalette::Text, palette.color(QPalette::ButtonText));
    m_fpsPopUp->setPalette(palette);
    m_fpsPopUp->setToolTip(m_fpsToolTip);
    m_feetAndFrames->setChecked(m_asFeetAndFrames);
    m_splitSentences->setChecked(shouldSplitSentences);
    m_extractNotes->setChecked(extractOnScreenNotes);
    m_enclosures->setCurrentIndex(selectedOnScreenNoteEnclosureIndex);
    m_appendLines->setChecked(shouldAppendLinesIfNoOtherColumnTypeProvided);
    m_avoidOverlap->setChecked(m_defaults.boolForKey(kAvoidOverlapKey));
    {
        const QSignalBlocker blocker(m_avoidOverlapMargin);
        m_avoidOverlapMargin->setValue(int(m_defaults.integerForKey(kAvoidOverlapMarginKey)));
    }
    m_endTimeAdjust->setChecked(m_defaults.boolForKey(kEndTimeKey));
    m_endTimePerCharacter->setChecked(m_defaults.boolForKey(kEndTimePerCharacterKey));
    m_avoidOverlap->setEnabled(canConfigureAvoidOverlap());
    m_avoidOverlapMargin->setEnabled(canConfigureAvoidOverlap());
    m_endTimeAdjust->setEnabled(canConfigureEndTimeAdjustment());
    m_endTimePerCharacter->setEnabled(canConfigureEndTimeAdjustment());
}

void ZNCSVScriptImportWindowController::setFirstLineAsHeader(bool header)
{
    m_firstLineAsHeader = header;
    startLoadCSVRowFromFileWithColumnTypeDetection(true);
}

ZNScriptImportDataRows ZNCSVScriptImportWindowController::mapRawRows(const std::vector<QStringList>& rows,
                                                                     bool firstLineAsHeader,
                                                                     QStringList* firstLineRawData,
                                                                     std::uint64_t* numberOfColumns)
{
    ZNScriptImportDataRows mapped;
    std::uint64_t most = 0;
    std::uint64_t index = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i == 0 && firstLineAsHeader) {
            if (firstLineRawData)
                *firstLineRawData = rows[i];
            continue;
        }
        auto row = std::make_shared<ZNScriptImportDataRow>(rows[i], ++index, true);
        row->shouldImport = !row->allEmptyValues();
        most = std::max<std::uint64_t>(most, std::uint64_t(rows[i].size()));
        mapped.push_back(std::move(row));
    }
    if (numberOfColumns)
        *numberOfColumns = 1 + most;
    return mapped;
}

void ZNCSVScriptImportWindowController::startLoadCSVRowFromFileWithColumnTypeDetection(bool detect)
{
    if (m_path.isEmpty() || !QFileInfo::exists(m_path))
        return;
    disableBeforeBackgroundTask();
    m_originalString = tr("Loading...");
    m_preview->setPlainText(m_originalString);
    struct Input {
        QString path;
        QChar delimiter;
        bool headerTestPending;
        bool firstLineAsHeader;
        bool detect;
        double framerate;
        // The selected rate's index when the detection checks frames against that very rate.
        int validatingFps;
    };
    const bool sameRate = m_selectedFpsIndex >= 0 && m_selectedFpsIndex < m_allFps.size() &&
                          frameLimit(m_allFps, m_selectedFpsIndex) == double(m_allFps[m_selectedFpsIndex].frameRate());
    const Input input{m_path,
                      delimiter,
                      m_headerTestPending,
                      m_firstLineAsHeader,
                      detect,
                      frameLimit(m_allFps, m_selectedFpsIndex),
                      sameRate ? m_selectedFpsIndex : -1};
    std::shared_ptr<ZNScriptColumnTypeDetector> detectorRef = m_detector;
    if (!detectorRef)
        detectorRef = m_detector = std::make_shared<ZNScriptColumnTypeDetector>();
    QPointer<ZNCSVScriptImportWindowController> guard(this);
    QThreadPool::globalInstance()->start([input, detectorRef, guard] {
        LoadResult result;
        ZNDelimitedTable table = loadDelimitedTable(input.path, input.delimiter);
        if (table.error) {
            result.failed = true;
            result.text = *table.error;
        } else {
            result.text = std::move(table.text);
            result.firstLineAsHeader = input.firstLineAsHeader;
            if (input.headerTestPending && !table.rows.empty()) {
                result.headerTested = true;
                result.firstLineAsHeader = detectorRef->hasPossibleHeaderWithRawRowData(table.rows.front());
            }
            result.rows =
                mapRawRows(table.rows, result.firstLineAsHeader, &result.firstLineRawData, &result.numberOfColumns);
            if (input.detect && !result.rows.empty()) {
                detectorRef->dataRows = result.rows;
                detectorRef->numberOfColumns = result.numberOfColumns;
                detectorRef->headerForHint =
                    result.firstLineAsHeader ? std::optional<QStringList>(result.firstLineRawData) : std::nullopt;
                result.hintUsed = detectorRef->headerForHint.has_value();
                result.recognised = detectorRef->detectWithFramerate(input.framerate);
                result.asFeetAndFrames = ZNScriptImportDataRow::isUsingFeetAndFramesTimeCodeWithRows(result.rows);
                result.columns = detectorRef->recommendedColumns();
                result.detected = true;
                // The detection validated the included rows with these columns: done again on
                // the main thread, every row of a long table held up the window.
                result.validatedAtFps = input.validatingFps;
            }
        }
        mainQueue().post([guard, result = std::move(result)]() mutable {
            if (guard)
                guard->handBack(std::move(result));
        });
    });
}

void ZNCSVScriptImportWindowController::applyDetection(const LoadResult& result)
{
    if (!result.detected)
        return;
    const bool red = result.hintUsed && !result.recognised;
    QPalette palette = m_firstLineLabel->palette();
    palette.setColor(QPalette::WindowText, red ? QColor(Qt::red) : this->palette().color(QPalette::WindowText));
    m_firstLineLabel->setPalette(palette);
    m_firstLineLabel->setToolTip(red ? tr("The column types couldn't be recognised by the first line")
                                     : firstLineToolTip());
    m_asFeetAndFrames = result.asFeetAndFrames;
    if (m_asFeetAndFrames)
        m_selectedFpsIndex = 1;
    m_detectedColumns = result.columns;
}

void ZNCSVScriptImportWindowController::handBack(LoadResult result)
{
    if (result.headerTested) {
        m_headerTestPending = false;
        m_firstLineAsHeader = result.firstLineAsHeader;
    }
    if (!result.failed) {
        m_numberOfColumns = result.numberOfColumns;
        m_firstLineRawData = result.firstLineRawData;
    }
    applyDetection(result);
    m_rowData = std::move(result.rows);
    m_originalString = result.text;
    m_preview->setPlainText(previewOf(m_originalString));
    enableAfterBackgroundTask();
    const bool validated = result.validatedAtFps == m_selectedFpsIndex;
    detectDefaultLanguage();
    checkFramerateValidity(validated);
    updateOptionControls();
}

void ZNCSVScriptImportWindowController::detectDefaultLanguage()
{
    detector().dataRows = m_rowData;
    disableBeforeBackgroundTask();
    std::shared_ptr<ZNScriptColumnTypeDetector> detectorRef = m_detector;
    const QString chosen = m_selectedLanguageTemplate ? m_selectedLanguageTemplate->code() : QString();
    const ZNLanguage* current =
        znDocument ? ZNLanguage::currentDefaultLanguageInContext(znDocument->managedObjectContext()) : nullptr;
    const QString currentCode = current ? current->code().value_or(QString()) : QString();
    QPointer<ZNCSVScriptImportWindowController> guard(this);
    QThreadPool::globalInstance()->start([detectorRef, chosen, currentCode, guard] {
        std::optional<std::int64_t> index;
        if (const std::optional<QString> code = detectorRef->majorLanguageCodes()) {
            if (chosen.isEmpty() || !chosen.startsWith(*code)) {
                std::int64_t found = ZNLanguageTemplate::indexOfPossibleLanguageTemplatesWithLanguageCode(*code);
                if (found < 0)
                    found = ZNLanguageTemplate::indexOfPossibleLanguageTemplatesWithLanguageCode(currentCode);
                index = found;
            }
        }
        mainQueue().post([guard, index] {
            if (!guard)
                return;
            const auto& languages = ZNLanguageTemplate::possibleLanguageTemplates();
            if (index && *index >= 0 && *index < languages.size()) {
                guard->setSelectedLanguageTemplate(languages[*index]);
                guard->changeDetectorDefaultLanguage();
            }
            guard->readjustTableColumns(guard->m_numberOfColumns);
            guard->m_model->reload();
            guard->enableAfterBackgroundTask();
        });
    });
}

void ZNCSVScriptImportWindowController::disableBeforeBackgroundTask()
{
    m_busy = true;
    for (QWidget* w : std::initializer_list<QWidget*>{m_rescanButton, m_importButton, m_reloadButton, m_firstLineCheck,
                                                      m_languageButton, m_detectLanguageButton, m_fpsPopUp})
        w->setEnabled(false);
    m_progress->show();
    emit busyChanged(true);
}

void ZNCSVScriptImportWindowController::enableAfterBackgroundTask()
{
    m_busy = false;
    for (QWidget* w : std::initializer_list<QWidget*>{m_rescanButton, m_importButton, m_reloadButton, m_firstLineCheck,
                                                      m_languageButton, m_detectLanguageButton, m_fpsPopUp})
        w->setEnabled(true);
    m_progress->hide();
    emit busyChanged(false);
}

ZNScriptImportDataRows ZNCSVScriptImportWindowController::filteredRowData() const
{
    ZNScriptImportDataRows rows;
    for (const ZNScriptImportDataRowPtr& row : m_rowData)
        if (row->shouldImport)
            rows.push_back(row);
    return rows;
}

void ZNCSVScriptImportWindowController::changeDetectorDefaultLanguage()
{
    if (m_selectedLanguageTemplate)
        detector().setLanguageCode(m_selectedLanguageTemplate->code());
}

void ZNCSVScriptImportWindowController::setSelectedLanguageTemplate(std::optional<ZNLanguageTemplate> language)
{
    m_selectedLanguageTemplate = std::move(language);
    if (m_selectedLanguageTemplate) {
        const QString description = m_selectedLanguageTemplate->description();
        m_languageButton->setText(description + QStringLiteral(" ..."));
        m_languageButton->setToolTip(description);
    } else {
        m_languageButton->setText(QStringLiteral("N/A ..."));
        m_languageButton->setToolTip(QString());
    }
}

std::optional<QString> ZNCSVScriptImportWindowController::selectedLanguageCode() const
{
    return m_selectedLanguageTemplate ? std::optional<QString>(m_selectedLanguageTemplate->code()) : std::nullopt;
}

// --- table

void ZNCSVScriptImportWindowController::readjustTableColumns(std::uint64_t count)
{
    m_numberOfColumns = std::max<std::uint64_t>(count, 1);
    m_model->reload();
    configureColumns();
}

void ZNCSVScriptImportWindowController::configureColumns()
{
    const int columns = m_model->columnCount();
    if (columns == 0)
        return;
    m_header->setSectionResizeMode(0, QHeaderView::Fixed);
    m_header->resizeSection(0, kIncludeColumnWidth);
    const int width = columns > 1 ? (m_table->viewport()->width() - kIncludeColumnWidth) / (columns - 1) : 0;
    for (int i = 1; i < columns; ++i) {
        m_header->setSectionResizeMode(i, QHeaderView::Interactive);
        m_header->resizeSection(i, std::max(width, 40));
    }
    m_header->setStretchLastSection(false);
    emit m_model->headerDataChanged(Qt::Horizontal, 0, columns - 1);
}

QString ZNCSVScriptImportWindowController::titleOfColumn(int column) const
{
    if (column >= 0 && size_t(column) < m_detectedColumns.size())
        return ZNCSVScriptImportTypeSelectPopoverViewController::headerTitle(
            m_detectedColumns[size_t(column)], selectedLanguageCode().value_or(QString()));
    if (column == 0)
        return ZNScriptImportDataColumnType::titleOfType(std::uint64_t(K::Include));
    return ZNScriptImportDataColumnType::titleOfType(0);
}

bool ZNCSVScriptImportWindowController::tableColumnHeaderDidSelect(int index, QPoint)
{
    if (index < 1 || size_t(index) >= m_detectedColumns.size())
        return true;
    if (!m_popover) {
        m_popover = new ZNCSVScriptImportTypeSelectPopoverViewController(this);
        m_popover->didConfirm = [this](const QString&) {
            m_model->reload();
            configureColumns();
            updateOptionControls(); // a column may have become or stopped being "Timecode Out"
        };
    }
    m_popover->defaultLanguageCode = selectedLanguageCode().value_or(QString());
    m_popover->column = &m_detectedColumns[size_t(index)];
    m_popover->prepare();
    const int x = m_header->sectionViewportPosition(index);
    m_popover->move(m_header->mapToGlobal(QPoint(x + 1, m_header->height())));
    m_popover->show();
    return true;
}

void ZNCSVScriptImportWindowController::changeShouldImport(int row, bool on)
{
    if (row < 0 || size_t(row) >= m_rowData.size())
        return;
    m_rowData[size_t(row)]->shouldImport = on;
    checkFramerateValidity();
}

void ZNCSVScriptImportWindowController::rowDataDidEndEdit(int row, int column, const QString& text)
{
    if (row < 0 || size_t(row) >= m_rowData.size() || column < 1)
        return;
    ZNScriptImportDataRow& rowData = *m_rowData[size_t(row)];
    // An edit past a short row's last cell extends the row.
    while (rowData.rowDataValues.size() < column - 1)
        rowData.rowDataValues.append(QString());
    rowData.setValueAtColumn(column, text);
    rowData.validateRowDataAndStoreValuesWithColumnTypes(m_detectedColumns, frameLimit(m_allFps, m_selectedFpsIndex));
    const QModelIndex index = m_model->index(row, column);
    emit m_model->dataChanged(index, index);
}

void ZNCSVScriptImportWindowController::startRescan()
{
    if (m_rowData.empty() || m_numberOfColumns < 1)
        return;
    disableBeforeBackgroundTask();
    const double limit = frameLimit(m_allFps, m_selectedFpsIndex);
    std::shared_ptr<ZNScriptColumnTypeDetector> detectorRef = m_detector;
    if (!detectorRef)
        detectorRef = m_detector = std::make_shared<ZNScriptColumnTypeDetector>();
    const ZNScriptImportDataRows rows = filteredRowData();
    const std::uint64_t columns = m_numberOfColumns;
    const std::optional<QStringList> hint =
        m_firstLineAsHeader ? std::optional<QStringList>(m_firstLineRawData) : std::nullopt;
    QPointer<ZNCSVScriptImportWindowController> guard(this);
    QThreadPool::globalInstance()->start([=] {
        LoadResult result;
        detectorRef->dataRows = rows;
        detectorRef->numberOfColumns = columns;
        detectorRef->headerForHint = hint;
        result.hintUsed = hint.has_value();
        result.recognised = detectorRef->detectWithFramerate(limit);
        result.asFeetAndFrames = ZNScriptImportDataRow::isUsingFeetAndFramesTimeCodeWithRows(rows);
        result.columns = detectorRef->recommendedColumns();
        result.detected = true;
        mainQueue().post([guard, result = std::move(result)] {
            if (!guard)
                return;
            guard->applyDetection(result);
            guard->configureColumns();
            guard->m_model->reload();
            guard->enableAfterBackgroundTask();
            guard->checkFramerateValidity();
            guard->updateOptionControls();
        });
    });
}

std::vector<qsizetype> ZNCSVScriptImportWindowController::columnIndexesOfType(ZNImportColumnType type) const
{
    std::vector<qsizetype> indexes;
    for (size_t i = 0; i < m_detectedColumns.size(); ++i)
        if (m_detectedColumns[i].kind() == type)
            indexes.push_back(qsizetype(i));
    return indexes;
}

// --- options

void ZNCSVScriptImportWindowController::setSelectedFpsIndex(int index)
{
    m_selectedFpsIndex = index;
    checkFramerateValidity();
    updateOptionControls();
}

void ZNCSVScriptImportWindowController::setAsFeetAndFrames(bool on)
{
    m_asFeetAndFrames = on;
    m_feetAndFrames->setChecked(on);
}

void ZNCSVScriptImportWindowController::changeLanguage()
{
    if (!m_languagePicker) {
        m_languagePicker = new ZNSingleLanguageSelectionViewController(this);
        m_languagePicker->setWindowFlags(Qt::Popup);
        m_languagePicker->setNewLanguageButtonHidden(true);
        QPointer<ZNCSVScriptImportWindowController> guard(this);
        m_languagePicker->setCompletionBlock(
            [guard](bool confirmed, const std::optional<ZNLanguageTemplate>& language, bool) {
                if (!guard)
                    return;
                if (confirmed) {
                    guard->setSelectedLanguageTemplate(language);
                    guard->changeDetectorDefaultLanguage();
                    guard->configureColumns();
                }
                guard->m_languagePicker->close();
            });
        m_languagePicker->resize(320, 400);
    }
    m_languagePicker->move(m_languageButton->mapToGlobal(QPoint(0, m_languageButton->height())));
    m_languagePicker->show();
}

void ZNCSVScriptImportWindowController::updateNoteStringDetectorGroup(const ZNNoteStringDetectorGroup& group)
{
    noteExtractorGroup = group;
    m_noteString->setText(group.description());
}

void ZNCSVScriptImportWindowController::openNoteExtractConfigPopover()
{
    if (!m_noteEditor) {
        m_noteEditor = new ZNNoteStringDetectorConfigViewController(m_defaults, this);
        QPointer<ZNCSVScriptImportWindowController> guard(this);
        m_noteEditor->setTarget([guard](const ZNNoteStringDetectorGroup& group) {
            if (guard)
                guard->updateNoteStringDetectorGroup(group);
        });
    }
    m_noteEditor->setPreviewString(collectedScriptDialogueColumnString());
    m_noteEditor->showAt(m_enclosureEditButton);
}

QString ZNCSVScriptImportWindowController::collectedScriptDialogueColumnString() const
{
    const std::vector<qsizetype> scripts = columnIndexesOfType(K::Script);
    QStringList lines;
    for (const ZNScriptImportDataRowPtr& row : filteredRowData()) {
        if (scripts.empty())
            break;
        const QString text = row->combinedRowDataValuesAtColumnIndex(scripts);
        if (!text.isNull())
            lines.append(text);
    }
    return lines.join(u'\n');
}

// --- validation and start

ZNCSVScriptImportWindowController::FramerateVerdict
ZNCSVScriptImportWindowController::framerateVerdict(const ZNScriptImportDataRows& includedRows, float rate)
{
    // Feet+frames rows count 24 frames a foot whatever the rate: they take no part.
    std::uint64_t maxFrame = 0;
    for (const ZNScriptImportDataRowPtr& row : includedRows)
        if (!row->asFeetFrames)
            maxFrame = std::max(maxFrame, row->maxFrame);
    if (float(maxFrame) >= rate)
        return {false, tr("Framerate may be too small. It should be equal or bigger than %1").arg(maxFrame + 1)};
    return {};
}

void ZNCSVScriptImportWindowController::checkFramerateValidity()
{
    checkFramerateValidity(false);
}

void ZNCSVScriptImportWindowController::checkFramerateValidity(bool rowsValidated)
{
    if (!MainQueue::isMainThread()) {
        QPointer<ZNCSVScriptImportWindowController> guard(this);
        mainQueue().post([guard] {
            if (guard)
                guard->checkFramerateValidity();
        });
        return;
    }
    if (m_selectedFpsIndex < 0 || m_selectedFpsIndex >= m_allFps.size())
        return;
    const float rate = m_allFps[m_selectedFpsIndex].frameRate();
    const ZNScriptImportDataRows rows = filteredRowData();
    const FramerateVerdict verdict = framerateVerdict(rows, rate);
    m_canStartImport = verdict.ok;
    m_fpsToolTip = verdict.toolTip;
    if (!rowsValidated)
        for (const ZNScriptImportDataRowPtr& row : rows)
            row->validateRowDataAndStoreValuesWithColumnTypes(m_detectedColumns, double(rate));
    m_model->reload();
    updateOptionControls();
}

bool ZNCSVScriptImportWindowController::hasTimecodeOutColumnType() const
{
    return !columnIndexesOfType(K::TimecodeOut).empty();
}

ZNScriptImportDataRows ZNCSVScriptImportWindowController::processedRowData() const
{
    const ZNScriptImportDataRows rows = filteredRowData();
    if (!shouldAppendLinesIfNoOtherColumnTypeProvided)
        return rows;
    const bool otherType = std::any_of(m_detectedColumns.begin(), m_detectedColumns.end(), [](const auto& column) {
        return column.kind() != K::Script && column.kind() != K::Include;
    });
    if (!otherType) {
        qCInfo(lcGenericImport) << "Only script column exist. Don't combine.";
        return rows;
    }
    return combineScriptOnlyLines(rows, true, false);
}

ZNScriptImportDataRows ZNCSVScriptImportWindowController::combineScriptOnlyLines(const ZNScriptImportDataRows& rows,
                                                                                 bool append, bool toComment) const
{
    ZNScriptImportDataRows kept;
    ZNScriptImportDataRowPtr last;
    for (const ZNScriptImportDataRowPtr& row : rows) {
        if (last && row->emptyExceptScriptColumns(m_detectedColumns)) {
            if (append) {
                last->appendScriptColumns(m_detectedColumns, row.get());
                continue;
            }
            if (!toComment) {
                qCInfo(lcGenericImport) << "Row" << row->rowIndex << "ignored";
                continue;
            }
        }
        kept.push_back(row);
        last = row;
    }
    return kept;
}

QStringList ZNCSVScriptImportWindowController::columnValuesOfType(ZNImportColumnType type,
                                                                  const ZNScriptImportDataRows& rows) const
{
    const std::vector<qsizetype> indexes = columnIndexesOfType(type);
    QStringList values;
    for (const ZNScriptImportDataRowPtr& row : rows)
        values.append(row->combinedRowDataValuesAtColumnIndex(indexes, QString()));
    return values;
}

bool ZNCSVScriptImportWindowController::isMergeEvaluationRequired() const
{
    return !columnIndexesOfType(K::SceneID).empty() || !columnIndexesOfType(K::LineID).empty();
}

void ZNCSVScriptImportWindowController::confirmImport()
{
    const bool mergeRequired = isMergeEvaluationRequired();
    m_mergeImport = false;
    if (m_canStartImport) {
        mergeRequired ? importWithMerge() : doStartImport();
        return;
    }
    QPointer<ZNCSVScriptImportWindowController> guard(this);
    AlertService::instance().ask({tr("Validataion failed"),
                                  tr("The input script has some invalid data. Do you really want to import it? The "
                                     "result may not be identical to "
                                     "the input script."),
                                  {tr("Force import"), tr("Cancel")},
                                  AlertRequest::Style::Warning},
                                 this, [guard, mergeRequired](AlertResponse response) {
                                     if (!guard || response.button != 0)
                                         return;
                                     mainQueue().after(0.3, [guard, mergeRequired] {
                                         if (guard)
                                             mergeRequired ? guard->importWithMerge() : guard->doStartImport();
                                     });
                                 });
}

void ZNCSVScriptImportWindowController::importWithMerge()
{
    if (!znDocument || !znDocument->project())
        return;
    if (!m_evaluator)
        m_evaluator = std::make_unique<ZNMergeProjectEvaluator>();
    ZNProject* project = znDocument->project();
    m_evaluator->existingSceneUUIDs.clear();
    for (ZNScene* scene : project->allSortedScenes())
        m_evaluator->existingSceneUUIDs.append(scene->uuid().value_or(QString()));
    m_evaluator->existingFilmedLineUUIDs.clear();
    for (ZNFilmedLine* line : project->sortedFilmedLinesWithoutFiltering())
        m_evaluator->existingFilmedLineUUIDs.append(line->uuid().value_or(QString()));
    const ZNScriptImportDataRows rows = processedRowData();
    m_evaluator->mergingSceneUUIDs = columnValuesOfType(K::SceneID, rows);
    m_evaluator->mergingFilmedLineUUIDs = columnValuesOfType(K::LineID, rows);
    m_evaluator->evaluate();
    if (!m_evaluator->numberOfScenesChanged() && !m_evaluator->numberOfLinesChanged()) {
        doStartImport();
        return;
    }
    m_mergeImport = true;
    if (!m_mergeOptions)
        m_mergeOptions = new ZNMergeImportOptionWindowController(this);
    m_mergeOptions->setOffers(
        m_evaluator->numberOfAddingFilmedLineUUIDs() != 0, m_evaluator->numberOfAddingSceneUUIDs() != 0,
        m_evaluator->numberOfMissingFilmedLineUUIDs() != 0, m_evaluator->numberOfMissingSceneUUIDs() != 0);
    QPointer<ZNCSVScriptImportWindowController> guard(this);
    QObject::disconnect(m_mergeOptions, &QDialog::finished, nullptr, nullptr);
    connect(m_mergeOptions, &QDialog::finished, this, [guard](int code) {
        if (code == 1)
            mainQueue().nextTurn([guard] {
                if (guard)
                    guard->doStartImport();
            });
    });
    m_mergeOptions->open();
}

void ZNCSVScriptImportWindowController::doStartImport()
{
    if (!znDocument)
        return;
    Document* document = znDocument;
    UndoManager* undo = document->managedObjectContext()->undoManager();
    if (undo)
        undo->disableUndoRegistration();
    auto task = std::make_shared<ZNGenericImportTask>(document);
    task->asFeetAndFrames = m_asFeetAndFrames;
    task->dataRows = processedRowData();
    task->columns = m_detectedColumns;
    task->setWindowForSheet(this);
    task->shouldSplitSentences = shouldSplitSentences;
    task->avoidOverlap = canConfigureAvoidOverlap() && m_defaults.boolForKey(kAvoidOverlapKey);
    task->avoidOverlapMargin = double(m_defaults.integerForKey(kAvoidOverlapMarginKey)) * 0.001;
    task->shouldAdjustEndTimeToNextStart = canConfigureEndTimeAdjustment() && m_defaults.boolForKey(kEndTimeKey);
    task->shouldAdjustEndTimeToNextStartPerCharacter = m_defaults.boolForKey(kEndTimePerCharacterKey);
    if (m_mergeImport && m_evaluator && m_mergeOptions) {
        task->shouldAddMergingScenes = true;
        task->shouldDeleteMergingScenes = m_mergeOptions->shouldDeleteScenes();
        task->shouldAddMergingLines = m_mergeOptions->shouldAddLines();
        task->shouldDeleteMergingLines = m_mergeOptions->shouldDeleteLines();
        task->deletingSceneUUIDs =
            QStringList(m_evaluator->missingSceneUUIDs().begin(), m_evaluator->missingSceneUUIDs().end());
        task->deletingLineUUIDs =
            QStringList(m_evaluator->missingFilmedLineUUIDs().begin(), m_evaluator->missingFilmedLineUUIDs().end());
    }
    task->defaultLanguageCode = selectedLanguageCode().value_or(QString());
    if (m_selectedFpsIndex >= 0 && m_selectedFpsIndex < m_allFps.size())
        task->fpsOption = m_allFps[m_selectedFpsIndex];
    if (extractOnScreenNotes)
        task->onScreenNoteDetector = noteExtractorGroup;
    QPointer<ZNCSVScriptImportWindowController> guard(this);
    QPointer<Document> documentGuard(document);
    m_importButton->setEnabled(false);
    task->setCompletionBlock([guard, documentGuard, undo, task](bool ok, const ZNError& error) {
        if (!documentGuard) {
            return;
        }
        Document* target = documentGuard;
        if (!ok) {
            if (undo)
                undo->enableUndoRegistration();
            if (guard)
                guard->m_importButton->setEnabled(true);
            target->sheets().showAlertMessageInformativeMessage(tr("Import Error"), error.message);
            return;
        }
        ObjectContext* context = target->managedObjectContext();
        ZNCharacter::reloadCharacterColorsInContext(context);
        if (ZNProject* project = target->project()) {
            project->updateLanguagesWithlanguageList(ZNLanguage::allProjectLanguagesInContext(context));
            project->updateLineNumbers();
        }
        if (target->hooks().requestLineNumbering)
            target->hooks().requestLineNumbering();
        if (guard) {
            guard->done(1);
            guard->writeOptionDefaults();
        }
        if (undo) {
            // Unrecorded, the import would leave a redo step that no longer fits the project.
            undo->removeAllRedoActions();
            undo->enableUndoRegistration();
        }
        NotificationCenter& center = NotificationCenter::defaultCenter();
        for (const char* name :
             {kZNDefaultLanguageDidChangeNotification, kZNIndexOfDefaultLanguageMayChangeNotification,
              kZNCharacterOrderChnageNotification, kZNRefreshUserInterfaceNotification})
            center.post(QString::fromLatin1(name), target->notificationObject());
    });
    task->start();
}

void ZNCSVScriptImportWindowController::writeOptionDefaults()
{
    m_defaults.setBool(kSplitSentencesKey, shouldSplitSentences);
    m_defaults.setBool(kExtractNotesKey, extractOnScreenNotes);
    m_defaults.setBool(kAppendLinesKey, shouldAppendLinesIfNoOtherColumnTypeProvided);
    m_defaults.setInteger(kEnclosureIndexKey, selectedOnScreenNoteEnclosureIndex);
}

void ZNCSVScriptImportWindowController::cancelImport()
{
    done(0);
}

} // namespace zn
