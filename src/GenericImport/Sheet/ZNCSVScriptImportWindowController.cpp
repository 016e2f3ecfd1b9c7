/*
 * Runs the import sheet: it reads a delimited table, finds header and column types and lets the
 * user correct both before importing. prepareWindow sets the options from project and defaults; a
 * load then works on a pool thread and returns a LoadResult to the main queue, where handBack
 * stores it and starts the language detection, whose last step refreshes the table. A rescan
 * repeats the type detection on the ticked rows in memory. The jobs share one detector, so the
 * buttons that start them are disabled while one runs. Widgets and members are touched on the main
 * thread, workers get copies.
 */
#include "GenericImport/Sheet/ZNCSVScriptImportWindowController.h"

#include "GenericImport/ColumnTypeDetection/ZNScriptColumnTypeDetector.h"
#include "GenericImport/Detector/GenericImportLog.h"
#include "GenericImport/Detector/ZNNoteStringDetectorItem.h"
#include "GenericImport/Merge/ZNMergeProjectEvaluator.h"
#include "GenericImport/Readers/ZNDelimitedTableLoader.h"
#include "GenericImport/Sheet/ZNCSVScriptImportWindowControllerPrivate.h"
#include "MainWindow/ZNShellNotifications.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Platform/UserDefaults.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableView>
#include <QThreadPool>

namespace zn {

using namespace csvimportsheet;

namespace {

// The file as the sheet's preview shows it: its head. Laying out a whole long table held up the
// window; the rows are all in the table below.
QString previewOf(const QString& text)
{
    constexpr qsizetype kPreviewLength = 64 * 1024;
    if (text.size() <= kPreviewLength)
        return text;
    // Cuts at the last line break within the limit, so the preview ends on a whole line: with
    // breaks at 65,500 and 65,600 the first 65,500 characters are shown. A first line longer than
    // the limit is cut in the middle.
    const qsizetype cut = text.lastIndexOf(u'\n', kPreviewLength);
    return text.left(cut > 0 ? cut : kPreviewLength) + QStringLiteral("\n…");
}

// Shared by buildLayout and applyDetection, which puts this text back once a header has been
// recognised after a failure.
QString firstLineToolTip()
{
    return ZNCSVScriptImportWindowController::tr("Use first line to determine the types of each column");
}

} // namespace

// --- the sheet

struct ZNCSVScriptImportWindowController::LoadResult {
    // The file's text, or the error message when failed is set; the preview shows either.
    QString text;
    ZNScriptImportDataRows rows;
    // Includes the tick box column, hence 1 for a table without cells.
    std::uint64_t numberOfColumns = 1;
    bool failed = false;
    // Set when this load looked for a header itself. Without it firstLineAsHeader and titleLines
    // merely repeat what the sheet passed in, and handBack does not take them over.
    bool headerTested = false;
    bool firstLineAsHeader = false;
    qsizetype titleLines = 0;
    // The cells of the header line; empty when no line was taken as a header.
    QStringList firstLineRawData;
    bool detected = false;
    // Together with recognised this decides the red header label: a failed detection is blamed on
    // the first line only if that line served as a hint.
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
    // Filled before buildLayout, which lists these rates in the pop-up.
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
    // The result tells the header whether the press was used up; on false it goes on to the normal
    // header handling.
    m_header->delegate = [this](int section, QPoint point) { return tableColumnHeaderDidSelect(section, point); };
    m_table->setHorizontalHeader(m_header);
    // The model reads this sheet's members directly and holds no rows, so a change to them shows
    // after its reload().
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
    m_noteString->setObjectName(QStringLiteral("extractNoteString"));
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
    // An empty range makes the bar a busy indicator, as the jobs report no progress.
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
    // clicked and activated fire for the user's actions but not for setChecked or setCurrentIndex,
    // so updateOptionControls can set these widgets without starting a reload or changing an
    // option.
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
    // Unlike clicked, valueChanged also fires when code sets the value, which is why
    // updateOptionControls blocks the signal while it fills in the margin.
    connect(m_avoidOverlapMargin, &QSpinBox::valueChanged, this,
            [this](int value) { m_defaults.setInteger(kAvoidOverlapMarginKey, value); });
    connect(m_endTimeAdjust, &QCheckBox::clicked, this, [this](bool on) { m_defaults.setBool(kEndTimeKey, on); });
    connect(m_endTimePerCharacter, &QCheckBox::clicked, this,
            [this](bool on) { m_defaults.setBool(kEndTimePerCharacterKey, on); });
    connect(m_importButton, &QPushButton::clicked, this, [this] { confirmImport(); });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancelImport(); });
}

// The file is read from path, while shownPath serves the label alone; an empty one means both are
// the same.
void ZNCSVScriptImportWindowController::setUrlToImport(const QString& path, const QString& shownPath)
{
    m_path = path;
    m_shownPath = shownPath.isEmpty() ? path : shownPath;
    m_pathLabel->setText(pathToImport());
}

QString ZNCSVScriptImportWindowController::pathToImport() const
{
    const QString home = QDir::homePath();
    // The slash belongs to the comparison: with the home /home/a, /home/a/x.csv is shown as
    // ~/x.csv, but /home/ab/x.csv keeps its full path.
    if (!home.isEmpty() && m_shownPath.startsWith(home + u'/'))
        return u'~' + m_shownPath.mid(home.size());
    return m_shownPath;
}

// Made on first use and held by shared pointer, since a background job keeps its own reference and
// may outlast the sheet.
ZNScriptColumnTypeDetector& ZNCSVScriptImportWindowController::detector()
{
    if (!m_detector)
        m_detector = std::make_shared<ZNScriptColumnTypeDetector>();
    return *m_detector;
}

void ZNCSVScriptImportWindowController::prepareWindow()
{
    // Makes the next load look for title and header lines itself; handBack clears it, and later
    // loads follow the tick box.
    m_headerTestPending = true;
    ZNLanguage* defaultLanguage =
        znDocument ? ZNLanguage::currentDefaultLanguageInContext(znDocument->managedObjectContext()) : nullptr;
    const QString defaultCode = defaultLanguage ? defaultLanguage->code().value_or(QString()) : QString();
    detector().dataRows = m_rowData;
    m_canStartImport = false;
    const std::int64_t index = ZNLanguageTemplate::indexOfPossibleLanguageTemplatesWithLanguageCode(defaultCode);
    const auto& languages = ZNLanguageTemplate::possibleLanguageTemplates();
    // The lookup gives an index outside the list for a code it does not know; the language chosen
    // before, if there is one, then stays.
    if (index >= 0 && index < languages.size())
        setSelectedLanguageTemplate(languages[index]);
    else
        qCInfo(lcGenericImport) << defaultCode << "not found";
    // The project's own rate, offered even where the list has none (50, 59.94): a table read at
    // another rate would give the project that rate. 25 fps for a project that has none yet.
    ZNProject* project = znDocument ? znDocument->project() : nullptr;
    m_allFps = ZNFramesPerSecondOption::possibleFpsOptions();
    // The place of 25 fps in the list, kept unless the project has a rate of its own.
    m_selectedFpsIndex = 2;
    if (project && project->get(ZNProject::MasterFrameRate)) {
        const qint64 projectFps = project->selectedCurrentFrameRateOptionIndex();
        if (projectFps >= 0 && projectFps < m_allFps.size()) {
            m_selectedFpsIndex = int(projectFps);
        } else {
            // A rate not in the list goes to the end, so the indices of the listed rates, among
            // them the 2 above, stay as they are.
            m_allFps.append(project->framerateOption());
            m_selectedFpsIndex = int(m_allFps.size() - 1);
        }
    }
    {
        // Clearing and refilling moves the current index; the blocker keeps those steps from
        // listeners, and updateOptionControls sets the real index at the end.
        const QSignalBlocker blocker(m_fpsPopUp);
        m_fpsPopUp->clear();
        for (const ZNFramesPerSecondOption& option : m_allFps)
            m_fpsPopUp->addItem(option.name());
    }
    // The detector keeps its own language code, so it has to be told after the template was chosen
    // above.
    changeDetectorDefaultLanguage();
    selectedOnScreenNoteEnclosureIndex = int(m_defaults.integerForKey(kEnclosureIndexKey));
    shouldSplitSentences = m_defaults.boolForKey(kSplitSentencesKey);
    extractOnScreenNotes = m_defaults.boolForKey(kExtractNotesKey);
    shouldAppendLinesIfNoOtherColumnTypeProvided = m_defaults.boolForKey(kAppendLinesKey);
    QPointer<ZNCSVScriptImportWindowController> guard(this);
    // Dropped even when there is no document now, so that an observer from an earlier call cannot
    // go on closing the sheet for the former document.
    m_forceClose.reset();
    if (znDocument)
        m_forceClose = ScopedObserver(NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(kZNSheetShouldForceToCloseNotification), znDocument->notificationObject(),
            [guard](const Notification&) {
                if (guard)
                    guard->cancelImport();
            }));
    updateNoteStringDetectorGroup(ZNNoteStringDetectorItemList::lastUsedNoteStringDetectors(m_defaults));
    // Comes last, as it copies the members set above into the widgets, and the rate's index can be
    // shown only once the pop-up holds its entry.
    updateOptionControls();
}

// Carries state one way, from members and user defaults to the widgets. Code that changes an
// option member calls this afterwards to make the change visible.
void ZNCSVScriptImportWindowController::updateOptionControls()
{
    m_firstLineCheck->setChecked(m_firstLineAsHeader);
    m_fpsPopUp->setCurrentIndex(m_selectedFpsIndex);
    QPalette palette = m_fpsPopUp->palette();
    // The rate turns red only while the import cannot start and there is a tool tip to say why;
    // otherwise it takes the dialog's own colour, which also undoes an earlier red.
    palette.setColor(QPalette::ButtonText, m_canStartImport || m_fpsToolTip.isEmpty()
                                               ? this->palette().color(QPalette::ButtonText)
                                               : QColor(Qt::red));
    // Both roles get the colour, so it shows whichever of them the widget style draws the entry
    // with.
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
        // The spin box limits the value to 0 to 10000 and would write it back through
        // valueChanged; blocked, a stored 20000 is shown as 10000 but stays 20000 in the defaults.
        const QSignalBlocker blocker(m_avoidOverlapMargin);
        m_avoidOverlapMargin->setValue(int(m_defaults.integerForKey(kAvoidOverlapMarginKey)));
    }
    m_endTimeAdjust->setChecked(m_defaults.boolForKey(kEndTimeKey));
    m_endTimePerCharacter->setChecked(m_defaults.boolForKey(kEndTimePerCharacterKey));
    // Subclasses can rule the timing options out; the stored values are still shown then, but
    // cannot be changed here.
    m_avoidOverlap->setEnabled(canConfigureAvoidOverlap());
    m_avoidOverlapMargin->setEnabled(canConfigureAvoidOverlap());
    m_endTimeAdjust->setEnabled(canConfigureEndTimeAdjustment());
    m_endTimePerCharacter->setEnabled(canConfigureEndTimeAdjustment());
}

void ZNCSVScriptImportWindowController::setFirstLineAsHeader(bool header)
{
    // The title found above the header stays known: ticked again, the header is where it was.
    m_firstLineAsHeader = header;
    // The file is read anew because the header line is not among the rows: unticked, it has to
    // become a row again and the rows after it get new numbers. The row objects are replaced, and
    // their ticks with them.
    startLoadCSVRowFromFileWithColumnTypeDetection(true);
}

// Turns raw lines into numbered rows and sets the header aside. With a header and one title line,
// the lines title, header, a, b give the rows a and b with the numbers 1 and 2, and the header's
// cells go to firstLineRawData. It uses no sheet state, so the loader can call it on its worker
// thread. Either output pointer may be null.
ZNScriptImportDataRows ZNCSVScriptImportWindowController::mapRawRows(const std::vector<QStringList>& rows,
                                                                     bool firstLineAsHeader,
                                                                     QStringList* firstLineRawData,
                                                                     std::uint64_t* numberOfColumns,
                                                                     qsizetype titleLines)
{
    ZNScriptImportDataRows mapped;
    std::uint64_t most = 0;
    std::uint64_t index = 0;
    // Title lines count only above a header: without one they stay in the table as ordinary rows.
    const size_t headerLine = firstLineAsHeader ? size_t(std::max<qsizetype>(titleLines, 0)) : 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (firstLineAsHeader && i < headerLine)
            continue; // a title above the header
        if (i == headerLine && firstLineAsHeader) {
            if (firstLineRawData)
                *firstLineRawData = rows[i];
            continue;
        }
        auto row = std::make_shared<ZNScriptImportDataRow>(rows[i], ++index, true);
        // Blank lines stay visible and keep their number, but start unticked and so take no part
        // in the import.
        row->shouldImport = !row->allEmptyValues();
        // Measured on the rows kept, so a title or header line wider than the data adds no
        // columns.
        most = std::max<std::uint64_t>(most, std::uint64_t(rows[i].size()));
        mapped.push_back(std::move(row));
    }
    // One more for the tick box column: a widest row of 5 cells gives 6, and 1 is left when there
    // are no rows.
    if (numberOfColumns)
        *numberOfColumns = 1 + most;
    return mapped;
}

// Counts the lines to skip before the header. The first line with more than one filled cell
// settles it: for a line with just a title, a blank line and then a line of column names the
// filled cells are 1, 0 and many, so the result is 2 if the detector accepts the third as a
// header. 0 stands both for a header on the first line and for no header, so the caller still
// tests the line at the returned index.
qsizetype ZNCSVScriptImportWindowController::titleLinesAboveHeader(const ZNScriptColumnTypeDetector& detector,
                                                                   const std::vector<QStringList>& rows)
{
    // A workbook's title, often a merged cell across the table, stands alone on its line.
    constexpr size_t kMostTitleLines = 3;
    const auto filledCells = [](const QStringList& cells) {
        return std::count_if(cells.begin(), cells.end(), [](const QString& c) { return !c.trimmed().isEmpty(); });
    };
    if (rows.empty() || detector.hasPossibleHeaderWithRawRowData(rows.front()))
        return 0;
    // The limit is inclusive, since the header may come right after three title lines, at index 3.
    for (size_t i = 0; i < rows.size() && i <= kMostTitleLines; ++i) {
        if (filledCells(rows[i]) > 1)
            return i > 0 && detector.hasPossibleHeaderWithRawRowData(rows[i]) ? qsizetype(i) : 0;
    }
    return 0;
}

// Loads the file on a pool thread and, if asked, detects the column types there too. An empty path
// or a file that does not exist ends it before the sheet is disabled, so the state stays as it
// was.
void ZNCSVScriptImportWindowController::startLoadCSVRowFromFileWithColumnTypeDetection(bool detect)
{
    if (m_path.isEmpty() || !QFileInfo::exists(m_path))
        return;
    disableBeforeBackgroundTask();
    m_originalString = tr("Loading...");
    m_preview->setPlainText(m_originalString);
    // What the worker needs of the sheet, copied on the main thread, as the sheet may change or be
    // gone while the job runs.
    struct Input {
        QString path;
        QChar delimiter;
        bool headerTestPending;
        bool firstLineAsHeader;
        qsizetype titleLines;
        bool detect;
        double framerate;
        bool dropFrame;
        // The selected rate's index when the detection checks frames against that very rate.
        int validatingFps;
    };
    // The detection checks frames against frameLimit's value. Only if that equals the selected
    // rate can its check stand in for the sheet's own; otherwise the index is passed as -1 and the
    // drop-frame setting as false. The range test comes first because the list is indexed here.
    const bool sameRate = m_selectedFpsIndex >= 0 && m_selectedFpsIndex < m_allFps.size() &&
                          frameLimit(m_allFps, m_selectedFpsIndex) == double(m_allFps[m_selectedFpsIndex].frameRate());
    const Input input{m_path,
                      delimiter,
                      m_headerTestPending,
                      m_firstLineAsHeader,
                      m_titleLines,
                      detect,
                      frameLimit(m_allFps, m_selectedFpsIndex),
                      sameRate && m_allFps[m_selectedFpsIndex].dropFrames(),
                      sameRate ? m_selectedFpsIndex : -1};
    // The job's own reference keeps the detector alive even if the sheet is closed before the job
    // ends.
    std::shared_ptr<ZNScriptColumnTypeDetector> detectorRef = m_detector;
    if (!detectorRef)
        detectorRef = m_detector = std::make_shared<ZNScriptColumnTypeDetector>();
    // The worker merely carries this pointer along; it is tested and used on the main queue, where
    // the sheet is also destroyed.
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
            result.titleLines = input.titleLines;
            // The test reads a line of the table, so an empty file skips it and leaves it pending
            // for the next load.
            if (input.headerTestPending && !table.rows.empty()) {
                result.headerTested = true;
                result.titleLines = titleLinesAboveHeader(*detectorRef, table.rows);
                // The returned index lies within the rows, as it is 0 or a line that
                // titleLinesAboveHeader has looked at. Without a title this tests the first line.
                result.firstLineAsHeader =
                    detectorRef->hasPossibleHeaderWithRawRowData(table.rows[size_t(result.titleLines)]);
            }
            result.rows = mapRawRows(table.rows, result.firstLineAsHeader, &result.firstLineRawData,
                                     &result.numberOfColumns, result.titleLines);
            if (input.detect && !result.rows.empty()) {
                // The detector works on its own fields, so rows, column count, drop-frame and hint
                // must be set before detectWithFramerate; a value left out would be that of the
                // job before.
                detectorRef->dataRows = result.rows;
                detectorRef->numberOfColumns = result.numberOfColumns;
                detectorRef->dropFrame = input.dropFrame;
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

// Takes over what a detection found, for a load as well as for a rescan. Results without a
// detection leave columns, rate and label as they were.
void ZNCSVScriptImportWindowController::applyDetection(const LoadResult& result)
{
    if (!result.detected)
        return;
    // Without a header as hint a failed detection says nothing about the first line, so the label
    // stays normal.
    const bool red = result.hintUsed && !result.recognised;
    QPalette palette = m_firstLineLabel->palette();
    palette.setColor(QPalette::WindowText, red ? QColor(Qt::red) : this->palette().color(QPalette::WindowText));
    m_firstLineLabel->setPalette(palette);
    m_firstLineLabel->setToolTip(red ? tr("The column types couldn't be recognised by the first line")
                                     : firstLineToolTip());
    m_asFeetAndFrames = result.asFeetAndFrames;
    // Feet+frames times replace the chosen rate by entry 1 of the list. The pop-up follows at the
    // caller's updateOptionControls.
    if (m_asFeetAndFrames)
        m_selectedFpsIndex = 1;
    m_detectedColumns = result.columns;
}

// Stores a finished load on the main thread. The steps depend on each other: the detection may
// change the rate, which decides whether the rate check can be skipped, and the rows must be in
// place before the language is detected from them.
void ZNCSVScriptImportWindowController::handBack(LoadResult result)
{
    // A failed load has tested nothing, so the header test stays pending for a later reload.
    if (result.headerTested) {
        m_headerTestPending = false;
        m_firstLineAsHeader = result.firstLineAsHeader;
        m_titleLines = result.titleLines;
    }
    // After a failure the column count and header line of the last good load stay, while the rows
    // below are replaced by an empty list.
    if (!result.failed) {
        m_numberOfColumns = result.numberOfColumns;
        m_firstLineRawData = result.firstLineRawData;
    }
    applyDetection(result);
    m_rowData = std::move(result.rows);
    m_originalString = result.text;
    // The preview gets only the head of the text; m_originalString keeps it whole.
    m_preview->setPlainText(previewOf(m_originalString));
    enableAfterBackgroundTask();
    // Compared after applyDetection: a load checked at index 2 whose times prove to be feet+frames
    // now has index 1 selected, so the check has to run again. The -1 of an unchecked load matches
    // no entry of the list.
    const bool validated = result.validatedAtFps == m_selectedFpsIndex;
    // Disables the sheet again until its own job is done, and that job's last step also shows the
    // new rows in the table.
    detectDefaultLanguage();
    checkFramerateValidity(validated);
    updateOptionControls();
}

// Guesses the main language of the rows on a pool thread and makes it the default unless the
// chosen one already fits. It looks at all rows, ticked or not, and is used both by the Detect
// button and at the end of a load.
void ZNCSVScriptImportWindowController::detectDefaultLanguage()
{
    detector().dataRows = m_rowData;
    disableBeforeBackgroundTask();
    std::shared_ptr<ZNScriptColumnTypeDetector> detectorRef = m_detector;
    // The chosen and the document's language are read here, since templates and managed objects
    // belong to the main thread's side of the job.
    const QString chosen = m_selectedLanguageTemplate ? m_selectedLanguageTemplate->code() : QString();
    const ZNLanguage* current =
        znDocument ? ZNLanguage::currentDefaultLanguageInContext(znDocument->managedObjectContext()) : nullptr;
    const QString currentCode = current ? current->code().value_or(QString()) : QString();
    QPointer<ZNCSVScriptImportWindowController> guard(this);
    QThreadPool::globalInstance()->start([detectorRef, chosen, currentCode, guard] {
        std::optional<std::int64_t> index;
        if (const std::optional<QString> code = detectorRef->majorLanguageCodes()) {
            // Compares by prefix, so a chosen regional variant is kept: with en-US chosen a
            // detected en changes nothing, while with de chosen it does.
            if (chosen.isEmpty() || !chosen.startsWith(*code)) {
                std::int64_t found = ZNLanguageTemplate::indexOfPossibleLanguageTemplatesWithLanguageCode(*code);
                // A detected language that has no template gives way to the document's default; if
                // that has none either, the index stays negative and the choice is left alone
                // below.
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
            // Done even when no language was found, because handBack relies on this step to fit
            // the columns to the new count and show the rows.
            guard->readjustTableColumns(guard->m_numberOfColumns);
            guard->m_model->reload();
            guard->enableAfterBackgroundTask();
        });
    });
}

// Calls do not nest: one enableAfterBackgroundTask ends the busy state however many of these came
// before, so each job has to end with it, also when it found nothing.
void ZNCSVScriptImportWindowController::disableBeforeBackgroundTask()
{
    m_busy = true;
    for (QWidget* w : std::initializer_list<QWidget*>{m_rescanButton, m_importButton, m_reloadButton, m_firstLineCheck,
                                                      m_languageButton, m_detectLanguageButton, m_fpsPopUp})
        w->setEnabled(false);
    m_progress->show();
    emit busyChanged(true);
}

// Runs on the main thread at the end of a job. Subclasses extend it to keep some of these controls
// disabled, so code after it must not assume that they are enabled.
void ZNCSVScriptImportWindowController::enableAfterBackgroundTask()
{
    m_busy = false;
    for (QWidget* w : std::initializer_list<QWidget*>{m_rescanButton, m_importButton, m_reloadButton, m_firstLineCheck,
                                                      m_languageButton, m_detectLanguageButton, m_fpsPopUp})
        w->setEnabled(true);
    m_progress->hide();
    emit busyChanged(false);
}

// The result shares the row objects with the table in their order, so a change made to a row
// through it shows in the table too.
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
    // Without a template the detector keeps the code it was last given.
    if (m_selectedLanguageTemplate)
        detector().setLanguageCode(m_selectedLanguageTemplate->code());
}

// Updates the member and the button but not the detector; follow it with
// changeDetectorDefaultLanguage where the detection should use the new language.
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

// Detects the column types again from the rows in memory, so the file is not read and ticks stay.
// Unticking rows that mislead the detection and rescanning is how the user can steer it.
void ZNCSVScriptImportWindowController::startRescan()
{
    // Returns before the sheet is disabled, since no job would follow to enable it again.
    if (m_rowData.empty() || m_numberOfColumns < 1)
        return;
    disableBeforeBackgroundTask();
    const double limit = frameLimit(m_allFps, m_selectedFpsIndex);
    std::shared_ptr<ZNScriptColumnTypeDetector> detectorRef = m_detector;
    if (!detectorRef)
        detectorRef = m_detector = std::make_shared<ZNScriptColumnTypeDetector>();
    const ZNScriptImportDataRows rows = filteredRowData();
    const std::uint64_t columns = m_numberOfColumns;
    // The header line kept from the last load serves as the hint, as it is not among the rows.
    const std::optional<QStringList> hint =
        m_firstLineAsHeader ? std::optional<QStringList>(m_firstLineRawData) : std::nullopt;
    QPointer<ZNCSVScriptImportWindowController> guard(this);
    // The copy holds the locals above and not this; using a member in here would capture the
    // sheet's bare pointer, which may be gone by the time the job runs.
    QThreadPool::globalInstance()->start([=] {
        LoadResult result;
        detectorRef->dataRows = rows;
        detectorRef->numberOfColumns = columns;
        detectorRef->dropFrame = false; // validated again below at the rate chosen
        detectorRef->headerForHint = hint;
        result.hintUsed = hint.has_value();
        result.recognised = detectorRef->detectWithFramerate(limit);
        result.asFeetAndFrames = ZNScriptImportDataRow::isUsingFeetAndFramesTimeCodeWithRows(rows);
        result.columns = detectorRef->recommendedColumns();
        // applyDetection ignores a result without this mark.
        result.detected = true;
        mainQueue().post([guard, result = std::move(result)] {
            if (!guard)
                return;
            // Goes through applyDetection rather than handBack, as rows, text and header are
            // unchanged and the result does not carry them.
            guard->applyDetection(result);
            // Needs the columns applyDetection has just stored, and comes before the reload so
            // that the table asks for titles once they are in place.
            guard->configureColumns();
            guard->m_model->reload();
            guard->enableAfterBackgroundTask();
            // No validatedAtFps was set here, so the rows are checked at the selected rate, which
            // applyDetection may have changed; the controls are updated after it to show the
            // outcome.
            guard->checkFramerateValidity();
            guard->updateOptionControls();
        });
    });
}

} // namespace zn
