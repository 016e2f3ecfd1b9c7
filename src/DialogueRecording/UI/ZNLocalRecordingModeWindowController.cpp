/*
 * Runs the recording window: its buttons pass the user's wishes to the manager, which records,
 * plays and deletes takes, while the engine reports levels, progress and state back to it. The
 * takes of the selected line are copied into m_takes and shown one per table row, so a row number
 * is also an index into that list until the next refresh. The manager may be absent or replaced at
 * any time, hence the tests before its use. The session starts with the window and ends when it
 * closes; showing it again needs startRecordingSessionIfRequired.
 */
#include "DialogueRecording/UI/ZNLocalRecordingModeWindowController.h"

#include "Common/ViewUtilities/ZNButtonHelper.h"
#include "DialogueRecording/RecordingLog.h"
#include "DialogueRecording/UI/OTAudioMeterView.h"
#include "DialogueRecording/UI/ZNRecordingFileWaveformPreviewViewController.h"
#include "DialogueRecording/UI/ZNRecordingOptionsForm.h"
#include "DialogueRecording/ZNLocalRecordingFileInformationCollector.h"
#include "DialogueRecording/ZNLocalRecordingManager.h"
#include "DialogueRecording/ZNSpeechSynthesisAccess.h"
#include "DialogueRecording/ZNTakePlayback.h"
#include "Platform/AlertService.h"
#include "Platform/Audio/AudioInput.h"
#include "Platform/Audio/SoundServerDefaults.h"
#include "Platform/Ui/FileManager.h"
#include "Platform/Ui/WindowPlacement.h"
#include "Platform/UserDefaults.h"
#include "Models/ZNProjectSetting.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHash>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace zn {

namespace {

// The order must match the header labels set in the constructor; ColumnCount comes last so that it
// equals the number of columns.
enum Column { TakeColumn, DateColumn, LengthColumn, LanguageColumn, SelectedColumn, ActionsColumn, ColumnCount };

// Drawn at 28 by 28, the icon size the constructor gives the two record buttons.
QIcon toolbarIcon(const QString& name)
{
    return QIcon(QPixmap::fromImage(ZNButtonHelper::buttonImageWithIconNamed(name, QSizeF(28, 28), 3, 0)));
}

QToolButton* makeButton(QWidget* parent, const QString& name, const QString& text, const QString& tip)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setToolTip(tip);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    return button;
}

// The title of the alert about a failure: what happened, where the error tells more than otherwise.
QString alertTitleFor(const ZNError& error, const QString& otherwise)
{
    // The order decides the title: sound that stopped arriving is told as such, next comes a title
    // from SoundServerOutage, and an empty one leaves the caller's own words.
    if (OTDialogueRecordingManager::isSoundStoppedArriving(error))
        return ZNLocalRecordingModeWindowController::tr("Sound stopped arriving from the microphone");
    const QString server = SoundServerOutage::alertTitle(error);
    return server.isEmpty() ? otherwise : server;
}

// A popover: a frame that closes when the user clicks elsewhere, shown beside a button.
QFrame* makePopover(QWidget* anchor)
{
    auto* popover = new QFrame(anchor, Qt::Popup);
    // The popover deletes itself and everything in it on closing, so callers build a new one for
    // each opening and keep no pointer to it.
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setFrameShape(QFrame::StyledPanel);
    // A layout constructed with a widget installs itself there; callers add their contents through
    // popover->layout().
    new QVBoxLayout(popover);
    return popover;
}

// "1.3 s", "2:05.0"; a dash for a file that cannot be read.
QString takeLengthText(const QString& path)
{
    // Compressed takes are opened to be measured: each once while it stays as it is.
    struct Measured {
        // No file has a size of -1, so a path seen for the first time always counts as changed and
        // is measured.
        qint64 size = -1;
        QDateTime modified;
        std::optional<double> seconds;
    };
    // Static, so that lengths outlive the table rows, which are rebuilt at every refresh. A file
    // that cannot be read is remembered as such too, until its size or time changes.
    static QHash<QString, Measured> measured;
    const QFileInfo file(path);
    Measured& known = measured[path];
    if (known.size != file.size() || known.modified != file.lastModified())
        known = {file.size(), file.lastModified(), takeLengthSeconds(path)};
    const std::optional<double> seconds = known.seconds;
    if (!seconds)
        return QStringLiteral("–");
    // Rounded to tenths before the form is chosen: 59.96 s becomes 600 tenths and reads "1:00.0",
    // never "60.0 s". 125.04 s becomes 1250 tenths: 2 minutes and 50 tenths, padded to "2:05.0".
    const qint64 tenths = std::llround(*seconds * 10.0);
    if (tenths < 600)
        return ZNLocalRecordingModeWindowController::tr("%1 s").arg(double(tenths) / 10.0, 0, 'f', 1);
    return QStringLiteral("%1:%2").arg(tenths / 600).arg(double(tenths % 600) / 10.0, 4, 'f', 1, QLatin1Char('0'));
}

// The popover is sized first, since its width decides where it goes: its right edge meets the
// button's left edge. Where there is too little room it starts at 0 instead: a button at 300 and a
// width of 320 would give -20.
void showBeside(QFrame* popover, QWidget* anchor)
{
    popover->adjustSize();
    const QPoint at = anchor->mapToGlobal(QPoint(0, 0));
    popover->move(std::max(0, at.x() - popover->width()), at.y());
    popover->show();
}

} // namespace

// The order of the steps matters. The handlers called directly along the way touch the widgets
// made before them, and the session is started last, because level reports use the meters, the
// progress bar and the table's neighbours without testing for null.
ZNLocalRecordingModeWindowController::ZNLocalRecordingModeWindowController(OTDialogueRecordingManager& engine,
                                                                           QWidget* documentWindow)
    : QWidget(documentWindow, Qt::Tool | Qt::WindowStaysOnTopHint), m_engine(engine), m_engineAlive(&engine)
{
    setObjectName(QStringLiteral("ZNLocalRecordingModeWindowController"));
    setWindowTitle(tr("Record"));
    resize(560, 520);
    m_placement = new WindowPlacement(*this);
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout();
    m_previousLine = makeButton(this, QStringLiteral("selectPreviousLineButton"), tr("◀"), tr("Previous line"));
    m_nextLine = makeButton(this, QStringLiteral("selectNextLineButton"), tr("▶"), tr("Next line"));
    QToolButton* previous = m_previousLine;
    QToolButton* next = m_nextLine;
    m_lineLabel = new QLabel(this);
    m_lineLabel->setObjectName(QStringLiteral("selectedLineScriptTextLabel"));
    m_lineLabel->setWordWrap(true);
    top->addWidget(previous);
    top->addWidget(m_lineLabel, 1);
    top->addWidget(next);
    layout->addLayout(top);

    auto* buttons = new QHBoxLayout();
    m_recordLines = makeButton(this, QStringLiteral("recordSelectedLinesButton"), tr("Record line(s)"),
                               tr("Record the selected lines"));
    m_recordFromLine = makeButton(this, QStringLiteral("recordFromSelectedLineButton"), tr("Record from line"),
                                  tr("Record from the selected line until stopped"));
    m_formatButton = makeButton(this, QStringLiteral("recordingFormatButton"), tr("Format…"), tr("Input and format"));
    m_exportButton = makeButton(this, QStringLiteral("exportButton"), tr("Export…"), tr("Export the takes"));
    auto* synthesise =
        makeButton(this, QStringLiteral("exportSSMLButton"), tr("Synthesise"), tr("Synthesise the selected lines"));
    auto* clips = makeButton(this, QStringLiteral("downloadPreviewClipButton"), tr("Preview clips"),
                             tr("Download synthesised preview clips as takes"));
    m_synthesise = synthesise;
    m_previewClips = clips;
    // Must follow the two assignments above, as it enables or disables exactly those buttons.
    refreshTTSControls();
    // TTSChanged only reads the availability again, while TTSVerify also has the project checked
    // anew. Both observers capture this window, so they are held in members that end with it.
    m_ttsChanged = ScopedObserver(NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("TTSChanged"), nullptr, [this](const Notification&) { refreshTTSControls(); }));
    m_ttsVerify = ScopedObserver(NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("TTSVerify"), nullptr, [this](const Notification&) { TTSServiceCheck(); }));
    for (QToolButton* b : {m_recordLines, m_recordFromLine})
        b->setIconSize(QSize(28, 28));
    for (QWidget* w : {static_cast<QWidget*>(m_recordLines), static_cast<QWidget*>(m_recordFromLine)})
        buttons->addWidget(w);
    buttons->addStretch(1);
    for (QToolButton* b : {m_formatButton, m_exportButton, synthesise, clips})
        buttons->addWidget(b);
    layout->addLayout(buttons);

    auto* levels = new QHBoxLayout();
    auto* meters = new QVBoxLayout();
    m_left = new OTAudioMeterView(this);
    m_right = new OTAudioMeterView(this);
    m_left->setObjectName(QStringLiteral("leftAudioMeterView"));
    m_right->setObjectName(QStringLiteral("rightAudioMeterView"));
    m_left->setShowDecibel(false);
    m_right->setShowDecibel(false);
    meters->addWidget(m_left);
    meters->addWidget(m_right);
    levels->addLayout(meters, 1);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("recordingProgressIndicator"));
    // A thousand steps for a progress of 0 to 1: a take half done stands at 500.
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setMaximumWidth(140);
    levels->addWidget(m_progress);
    layout->addLayout(levels);
    // With several inputs on the system, the name tells the one the meters and the takes hear.
    m_inputLabel = new QLabel(this);
    m_inputLabel->setObjectName(QStringLiteral("inputDeviceLabel"));
    layout->addWidget(m_inputLabel);
    connect(&m_engine, &OTDialogueRecordingManager::devicesChanged, this,
            &ZNLocalRecordingModeWindowController::refreshInputLabel);
    refreshInputLabel();

    m_table = new QTableWidget(0, ColumnCount, this);
    m_table->setObjectName(QStringLiteral("recordingFileTableView"));
    m_table->setHorizontalHeaderLabels(
        {tr("Take"), tr("Recorded"), tr("Length"), tr("Language"), tr("Keep"), QString()});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    // The last column takes the width the others leave, which gives the three buttons of a row
    // their room.
    m_table->horizontalHeader()->setSectionResizeMode(ActionsColumn, QHeaderView::Stretch);
    layout->addWidget(m_table, 1);

    m_preview = new ZNRecordingFileWaveformPreviewViewController(UserDefaults::standard(), this);
    m_preview->setObjectName(QStringLiteral("recordingPreviewViewHolder"));
    m_preview->setMinimumHeight(80);
    layout->addWidget(m_preview);

    connect(previous, &QToolButton::clicked, this, [this] {
        if (m_manager)
            m_manager->selectPreviousLine();
        refreshLineNavigation();
    });
    connect(next, &QToolButton::clicked, this, [this] {
        if (m_manager)
            m_manager->selectNextLine();
        refreshLineNavigation();
    });
    refreshLineNavigation();
    connect(m_recordLines, &QToolButton::clicked, this, &ZNLocalRecordingModeWindowController::recordSelectedLines);
    connect(m_recordFromLine, &QToolButton::clicked, this,
            &ZNLocalRecordingModeWindowController::recordFromSelectedLine);
    connect(m_formatButton, &QToolButton::clicked, this,
            &ZNLocalRecordingModeWindowController::showRecordingFormatPopover);
    connect(m_exportButton, &QToolButton::clicked, this, &ZNLocalRecordingModeWindowController::showExportPopover);
    connect(m_synthesise, &QToolButton::clicked, this, [this] {
        if (m_manager)
            m_manager->exportSSMLFromSelectedLines();
    });
    connect(m_previewClips, &QToolButton::clicked, this, [this] {
        if (m_manager)
            m_manager->requestPreviewAudioFiles();
    });
    // The preview is emptied before it gets the take of the new selection, so a selection without
    // a take leaves it empty.
    connect(m_table, &QTableWidget::itemSelectionChanged, this, [this] {
        m_preview->setRecordingFile(nullptr);
        syncPreviewView();
    });
    connect(&m_engine, &OTDialogueRecordingManager::recordingChanged, this,
            &ZNLocalRecordingModeWindowController::recordingStateChanged);
    // The lost flag only picks the fallback title; alertTitleFor replaces it when the error itself
    // tells more.
    connect(&m_engine, &OTDialogueRecordingManager::microphoneFailed, this, [this](const ZNError& error, bool lost) {
        const QString title =
            alertTitleFor(error, lost ? tr("The microphone stopped recording") : tr("Cannot access microphones"));
        AlertService::instance().ask({title, error.message, {tr("Close")}}, this, [](const AlertResponse&) {});
    });
    // Gives the record buttons their first icons, which nothing above has set.
    recordingStateChanged();
    adoptDocumentKeys(documentWindow);
    startRecordingSession();
}

ZNLocalRecordingModeWindowController::~ZNLocalRecordingModeWindowController()
{
    // m_engine is a reference and cannot tell whether the engine still exists, so m_engineAlive is
    // asked first. While the engine lives it must forget this window, or its next level report
    // would go to a destroyed object.
    if (m_engineAlive)
        m_engine.removeAudioLevelPreviewer(this);
}

void ZNLocalRecordingModeWindowController::adoptDocumentKeys(QWidget* documentWindow)
{
    // The document's menu keys (play, record, line navigation) act while this window is in front.
    QMenuBar* menus = documentWindow ? documentWindow->findChild<QMenuBar*>() : nullptr;
    if (!menus)
        return;
    // Walks the menus with a stack instead of recursion: a submenu puts its entries on the stack,
    // and an entry with a shortcut is added to this window. The QAction itself is shared, not
    // copied, so its enabled state and its handlers stay those of the document window. The walk
    // sees the menus as they are now; entries added to them later are not picked up.
    const QList<QAction*> top = menus->actions();
    std::vector<QAction*> pending(top.begin(), top.end());
    while (!pending.empty()) {
        QAction* action = pending.back();
        pending.pop_back();
        if (QMenu* menu = action->menu()) {
            for (QAction* child : menu->actions())
                pending.push_back(child);
        } else if (!action->shortcut().isEmpty()) {
            addAction(action);
        }
    }
}

// Changes the manager this window works for; null leaves it without one. The old manager's signals
// are cut first, or its failed takes would still raise alerts here. The voice project belongs to
// the manager's document, so it is checked again, and the line buttons are set for the new
// selection. The take list is not touched: that is left to updateRecordingFileList.
void ZNLocalRecordingModeWindowController::setLocalRecordingManager(ZNLocalRecordingManager* manager)
{
    if (m_manager == manager)
        return;
    if (m_manager)
        disconnect(m_manager, nullptr, this, nullptr);
    m_manager = manager;
    TTSServiceCheck();
    refreshLineNavigation();
    if (m_manager)
        connect(m_manager, &ZNLocalRecordingManager::takeFailed, this, [this](const ZNError& error) {
            // The sound server's loss is told once, by whoever heard of it first; a take whose sound
            // stopped arriving is how a held server shows first, so it counts as that report.
            const bool outage =
                SoundServerOutage::isServerError(error) || OTDialogueRecordingManager::isSoundStoppedArriving(error);
            // firstReport is asked only for an outage, so any other failure is always shown and
            // does not use up the one report.
            if (outage && !SoundServerOutage::firstReport())
                return;
            // Only the fallback: alertTitleFor puts its own title in place of this one for stopped
            // sound and for server errors.
            const QString failed =
                AudioInput::isInputError(error) ? tr("The microphone stopped recording") : tr("Recording failed");
            AlertService::instance().ask({alertTitleFor(error, failed), error.message, {}}, this,
                                         [](const AlertResponse&) {});
        });
}

bool ZNLocalRecordingModeWindowController::isTTSServiceAvailable() const
{
    // Without a shared access object the service counts as unavailable.
    ZNSpeechSynthesisAccess* access = ZNSpeechSynthesisAccess::shared();
    return access && access->isTTSServiceAvailable();
}

void ZNLocalRecordingModeWindowController::refreshTTSControls()
{
    // Two separate answers are needed: that the service is available at all, asked afresh each
    // time, and that the project passed its last check, kept in m_ttsValid.
    const bool usable = isTTSServiceAvailable() && m_ttsValid;
    for (QToolButton* button : {m_synthesise, m_previewClips})
        if (button)
            button->setEnabled(usable);
}

void ZNLocalRecordingModeWindowController::TTSServiceCheck()
{
    // The buttons go off until the new answer arrives, since the last one may have been about
    // another project. Without an access object or a manager no check is made and they stay off.
    m_ttsValid = false;
    refreshTTSControls();
    ZNSpeechSynthesisAccess* access = ZNSpeechSynthesisAccess::shared();
    if (!access || !m_manager)
        return;
    // Each check gets a number, and only the answer to the latest one counts. If check 2 starts
    // while check 1 is still out, the answer to 1 is dropped whenever it comes, so it cannot
    // enable the buttons for a project no longer shown.
    const int check = ++m_ttsChecks;
    QPointer<ZNLocalRecordingModeWindowController> self(this);
    access->checkVoiceProject(m_manager->document().folderOwner(), [self, check](bool valid) {
        if (!self || check != self->m_ttsChecks)
            return;
        self->m_ttsValid = valid;
        self->refreshTTSControls();
    });
}

// Places the window once, at the first show the program itself asks for. Shows that come from the
// window system, such as a return from being minimised, neither place it nor count as the first.
// Later shows leave the window where the user put it.
void ZNLocalRecordingModeWindowController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Left to the window manager, it may open with its bottom past the screen's.
    if (!event->spontaneous() && !std::exchange(m_placed, true))
        m_placement->place(parentWidget() ? parentWidget()->window() : nullptr);
}

// Gives the window a place from outside. Marking it as placed keeps the first showEvent from
// moving it again; an invalid rectangle changes nothing and leaves the placing to showEvent.
void ZNLocalRecordingModeWindowController::keepPlace(const QRect& geometry)
{
    if (!geometry.isValid())
        return;
    m_placed = true;
    setGeometry(geometry);
}

void ZNLocalRecordingModeWindowController::showWindow()
{
    // show does nothing for a window already visible, so raising and activating are needed to
    // bring it to the front.
    show();
    raise();
    activateWindow();
}

// Becomes a previewer before the session starts, to be there for its first levels. The constructor
// calls this when a manager may not be set yet; the document is then marked later, through
// startRecordingSessionIfRequired.
void ZNLocalRecordingModeWindowController::startRecordingSession()
{
    m_engine.addAudioLevelPreviewer(this);
    m_engine.startSession();
    m_sessionStarted = true;
    if (m_manager)
        m_manager->document().setLocalRecordingMode(true);
}

void ZNLocalRecordingModeWindowController::stopRecordingSession()
{
    // Once the previewer is removed no report reaches the meters, which would stand still at the
    // last level heard.
    for (OTAudioMeterView* meter : {m_left, m_right}) {
        meter->setPeakValue(OTAudioMeterView::kFloor);
        meter->setDecibelValue(OTAudioMeterView::kFloor);
    }
    m_preview->stopRecordingFilePreview();
    m_engine.removeAudioLevelPreviewer(this);
    m_engine.releaseSession();
    m_sessionStarted = false;
    if (m_manager)
        m_manager->document().setLocalRecordingMode(false);
}

// Starts again in two cases: the engine has stopped, or this window gave its session up in
// stopRecordingSession while the engine may run on for someone else. With both in order only the
// document is marked, which matters for a manager set after the session began.
void ZNLocalRecordingModeWindowController::startRecordingSessionIfRequired()
{
    if (!m_engine.isRunning() || !m_sessionStarted) {
        qCInfo(lcRecording) << "Restart recording session!!";
        startRecordingSession();
    } else if (m_manager) {
        m_manager->document().setLocalRecordingMode(true);
    }
}

// Without a manager both buttons are off. Called after anything that may move the selection or
// change the lines around it.
void ZNLocalRecordingModeWindowController::refreshLineNavigation()
{
    m_previousLine->setEnabled(m_manager && m_manager->canSelectPreviousLine());
    m_nextLine->setEnabled(m_manager && m_manager->canSelectNextLine());
}

void ZNLocalRecordingModeWindowController::enterEvent(QEnterEvent* event)
{
    // Lines shown or hidden in the script change where the buttons lead without a new selection.
    refreshLineNavigation();
    QWidget::enterEvent(event);
}

// Closing ends the session and takes the document out of recording mode. showWindow does not start
// it again; that is the part of startRecordingSessionIfRequired.
void ZNLocalRecordingModeWindowController::closeEvent(QCloseEvent* event)
{
    stopRecordingSession();
    QWidget::closeEvent(event);
}

void ZNLocalRecordingModeWindowController::recordingStateChanged()
{
    // Both buttons carry the same icon because either one stops a running take, as record shows.
    qCInfo(lcRecording) << "Recording status changed!";
    const QIcon icon =
        toolbarIcon(m_engine.isRecording() ? QStringLiteral("ToolbarStop") : QStringLiteral("ToolbarRecordActive"));
    for (QToolButton* button : {m_recordLines, m_recordFromLine}) {
        button->setIcon(icon);
        // An icon made from a pixmap does not tell its name; the property holds it in a form that
        // can be read back.
        button->setProperty("picture", m_engine.isRecording() ? QStringLiteral("ToolbarStop")
                                                              : QStringLiteral("ToolbarRecordActive"));
    }
    // A range of 0 to 0 turns a QProgressBar into a busy indicator, shown while a take waits for
    // its start. The normal range has to be put back afterwards.
    if (m_engine.prepareRecording())
        m_progress->setRange(0, 0);
    else
        m_progress->setRange(0, 1000);
    // The overlays, video windows and toolbar show whether a take is being recorded.
    if (m_manager)
        NotificationCenter::defaultCenter().post(QString::fromLatin1(ZNProjectSetting::groupNotificationName(0)),
                                                 m_manager->document().notificationSender());
}

void ZNLocalRecordingModeWindowController::recordSelectedLines()
{
    record(false);
}

void ZNLocalRecordingModeWindowController::recordFromSelectedLine()
{
    record(true);
}

// Both record buttons end here; fromLine only chooses which of the manager's two ways of recording
// is started.
void ZNLocalRecordingModeWindowController::record(bool fromLine)
{
    if (!m_manager)
        return;
    // Either button stops a take being recorded, and starts nothing.
    if (m_engine.isRecording()) {
        m_manager->stopRecording();
        return;
    }
    // A take still playing is stopped before the recording starts, so that it does not sound into
    // the new one.
    m_preview->stopRecordingFilePreview();
    if (fromLine)
        m_manager->recordFromSelectedLine();
    else
        m_manager->recordSelectedLines();
}

// Takes the engine's level reports. While a take is armed, the meters rest at the floor and the
// bar shows as busy; otherwise each meter shows its channel, and one without a channel, like the
// right one of a mono input, stays at the floor.
void ZNLocalRecordingModeWindowController::updatePreviewWithConnection(const OTAudioCaptureConnection* connection,
                                                                       double progress)
{
    const bool armed = m_engine.prepareRecording();
    // Set with each report, so the bar is right even if the state changed since
    // recordingStateChanged last ran.
    m_progress->setRange(0, armed ? 0 : 1000);
    OTAudioMeterView* meters[] = {m_left, m_right};
    for (size_t i = 0; i < 2; ++i) {
        const bool shown = !armed && connection && i < connection->channels.size();
        meters[i]->setDecibelValue(shown ? connection->channels[i].averagePowerLevel : OTAudioMeterView::kFloor);
        meters[i]->setPeakValue(shown ? connection->channels[i].peakHoldLevel : OTAudioMeterView::kFloor);
    }
    if (!armed)
        m_progress->setValue(int(progress * 1000));
}

void ZNLocalRecordingModeWindowController::updateRecordingFileList()
{
    // A refresh stops nothing: it follows every selection change and every take's start and end,
    // those made while a take plays too.
    m_refresh.schedule(0.016, [this] { refreshFileList(); });
}

void ZNLocalRecordingModeWindowController::refreshInputLabel()
{
    // No device has two causes that the user must be able to tell apart: an unreachable sound
    // server, or no input at all. The server is asked only when there is no device.
    const std::optional<OTCaptureDevice> device = m_engine.currentlySelectedCaptureDevice();
    if (!device && !m_engine.soundServerReachable())
        m_inputLabel->setText(tr("Input: the sound server cannot be reached"));
    else if (!device)
        m_inputLabel->setText(tr("Input: none"));
    else if (device->isDefault)
        m_inputLabel->setText(tr("Input: %1 (the system's default)").arg(device->localizedName));
    else
        m_inputLabel->setText(tr("Input: %1").arg(device->localizedName));
}

// Rebuilds the title, the script text and the table from the manager's current selection. m_takes
// is replaced first, and the rows are then filled in its order, which is what lets the row
// handlers find their take by index.
void ZNLocalRecordingModeWindowController::refreshFileList()
{
    // When called directly, this makes a refresh still waiting needless.
    m_refresh.cancel();
    m_takes = m_manager ? m_manager->recordingFilesOfSelectedLine() : std::vector<ZNRecordingFilePtr>();
    refreshLineNavigation();
    // Lines count from 1, so -1 stands for no manager and anything below 1 for no selected line.
    // The branch for 1 and above may therefore use m_manager without a test.
    const auto number = m_manager ? qint64(m_manager->selectedLineNumber()) : -1;
    if (number < 1) {
        setWindowTitle(tr("Record"));
        m_lineLabel->setText(tr("No selected line"));
        m_lineLabel->setToolTip(tr("No selected line"));
    } else {
        setWindowTitle(QStringLiteral("%1 Line %2").arg(tr("Record")).arg(number));
        m_lineLabel->setText(m_manager->selectedLineScriptText());
        m_lineLabel->setToolTip(m_manager->selectedLineScriptText());
    }
    // Surplus rows go with their widgets; in those that stay, the table deletes the old items and
    // cell widgets as new ones are set. The row numbers captured below thus never outlive the list
    // they were made for.
    m_table->setRowCount(int(m_takes.size()));
    for (int row = 0; row < int(m_takes.size()); ++row) {
        const ZNRecordingFile& take = *m_takes[size_t(row)];
        m_table->setItem(row, TakeColumn, new QTableWidgetItem(take.takeName));
        m_table->setItem(row, DateColumn,
                         new QTableWidgetItem(QLocale().toString(take.recordedAt, QLocale::ShortFormat)));
        // A take stopped early still marks its line done: its length tells it apart.
        m_table->setItem(row, LengthColumn, new QTableWidgetItem(takeLengthText(take.filepath)));
        m_table->setItem(row, LanguageColumn, new QTableWidgetItem(take.languageCode));
        auto* keep = new QCheckBox(m_table);
        // Ticked before the signal is connected, so that filling the table does not count as a
        // choice by the user and write the takes' information.
        keep->setChecked(take.selected);
        connect(keep, &QCheckBox::toggled, this, [this, row](bool on) { recordingInfoDidUpdate(row, on); });
        m_table->setCellWidget(row, SelectedColumn, keep);
        auto* actions = new QWidget(m_table);
        auto* actionsLayout = new QHBoxLayout(actions);
        actionsLayout->setContentsMargins(2, 0, 2, 0);
        auto* play = new QPushButton(tr("Play"), actions);
        auto* copy = new QPushButton(tr("Save Copy…"), actions);
        auto* remove = new QPushButton(tr("Delete"), actions);
        play->setObjectName(QStringLiteral("previewPlay"));
        copy->setObjectName(QStringLiteral("downloadRecordingFile"));
        remove->setObjectName(QStringLiteral("removeRecordingFile"));
        connect(play, &QPushButton::clicked, this, [this, row] { previewPlay(row); });
        connect(copy, &QPushButton::clicked, this, [this, row] { downloadRecordingFile(row); });
        connect(remove, &QPushButton::clicked, this, [this, row] { removeRecordingFile(row); });
        for (QPushButton* b : {play, copy, remove})
            actionsLayout->addWidget(b);
        m_table->setCellWidget(row, ActionsColumn, actions);
    }
    m_table->resizeColumnsToContents();
    // The preview is emptied now, as its take may no longer be listed, and follows the table's
    // selection on the next turn of the main queue. The window may be gone by then, hence the
    // QPointer.
    m_preview->setRecordingFile(nullptr);
    QPointer<ZNLocalRecordingModeWindowController> self(this);
    mainQueue().nextTurn([self] {
        if (self)
            self->syncPreviewView();
    });
}

void ZNLocalRecordingModeWindowController::syncPreviewView()
{
    // The table allows one selected row, so the first range holds it. No selection, or a row past
    // the end of m_takes, gives the preview no take.
    const QList<QTableWidgetSelectionRange> ranges = m_table->selectedRanges();
    const int row = ranges.isEmpty() ? -1 : ranges.first().topRow();
    m_preview->setRecordingFile(row >= 0 && row < int(m_takes.size()) ? m_takes[size_t(row)] : nullptr);
}

void ZNLocalRecordingModeWindowController::previewPlay(int row)
{
    // Played through the manager, not through the waveform preview; removeRecordingFile stops it
    // the same way.
    if (m_manager && row >= 0 && row < int(m_takes.size()))
        m_manager->previewPlayRecordingFile(m_takes[size_t(row)]);
}

void ZNLocalRecordingModeWindowController::removeRecordingFile(int row)
{
    // Playback stops before the question is asked, so it stays stopped even if the user cancels.
    if (m_manager)
        m_manager->stopPreviewPlayback();
    if (row < 0 || row >= int(m_takes.size()))
        return;
    // The take is held itself, not by its row: a refresh while the question is open may put
    // another take in that row.
    const ZNRecordingFilePtr take = m_takes[size_t(row)];
    QPointer<ZNLocalRecordingModeWindowController> self(this);
    AlertService::instance().ask(
        {tr("Delete recording"), tr("Do you really want to delete this recording?"), {tr("Cancel"), tr("Delete")}},
        this, [self, take](const AlertResponse& response) {
            // Button 1 is the second in the list above, Delete. The window and its manager are
            // tested again, as either may have gone while the question stood.
            if (self && self->m_manager && response.button == 1)
                self->m_manager->deleteRecordingFile(take);
        });
}

// Applies a tick in the Keep column to the takes and has them stored. Ticking row 2 of three
// clears rows 0 and 1; clearing a tick changes that take alone and may leave the line with none
// kept.
void ZNLocalRecordingModeWindowController::recordingInfoDidUpdate(int row, bool selected)
{
    if (!m_manager || row < 0 || row >= int(m_takes.size()))
        return;
    m_takes[size_t(row)]->selected = selected;
    if (selected) {
        // One kept take per line.
        for (int other = 0; other < int(m_takes.size()); ++other) {
            if (other == row)
                continue;
            m_takes[size_t(other)]->selected = false;
            if (auto* box = qobject_cast<QCheckBox*>(m_table->cellWidget(other, SelectedColumn))) {
                // Without the blocker, each box cleared here would emit toggled and call this
                // method again, storing the list once more for every row.
                const QSignalBlocker quiet(box);
                box->setChecked(false);
            }
        }
    }
    // Called once with the whole list, since one tick may have changed several takes.
    m_manager->updateRecordingFileInformationOfMultipleFiles(m_takes);
}

// Suggests a file name for a copy of the take. A base name with an underscore gives its first two
// parts to takeExportName; any other goes by character, line and take name. A missing manager or a
// row out of range gives an empty name.
QString ZNLocalRecordingModeWindowController::exportNameForTake(int row) const
{
    if (!m_manager || row < 0 || row >= int(m_takes.size()))
        return {};
    const ZNRecordingFile& take = *m_takes[size_t(row)];
    const QFileInfo file(take.filepath);
    // completeBaseName takes off only the last suffix, so dots inside the name stay. "a_b_c.wav"
    // gives the parts "a", "b" and "c", of which the first two are used. Takes are numbered from
    // 1, so row 0 is passed on as 1.
    const QStringList parts = file.completeBaseName().split(QLatin1Char('_'));
    const auto line = qint64(m_manager->selectedLineNumber());
    if (parts.size() >= 2)
        return takeExportName(m_manager->characterName(), std::uint64_t(line), parts[1], std::uint64_t(row + 1),
                              take.selected, parts[0], file.suffix());
    const QString name = QStringLiteral("%1_%2_%3")
                             .arg(takeCharacterName(m_manager->characterName()))
                             .arg(line, 5, 10, QLatin1Char('0'))
                             .arg(take.takeName);
    // Appended, nothing stripped: a character "DR. WHO" keeps its name.
    return file.suffix().isEmpty() ? name : name + QLatin1Char('.') + file.suffix();
}

void ZNLocalRecordingModeWindowController::downloadRecordingFile(int row)
{
    if (!m_manager || row < 0 || row >= int(m_takes.size()))
        return;
    qCInfo(lcRecording) << "Script:" << m_lineLabel->text() << m_manager->selectedLineNumber();
    // Copied out now, because m_takes may be replaced while the dialog is open.
    const QString source = m_takes[size_t(row)]->filepath;
    const QString extension = QFileInfo(source).suffix();
    SavePanelRequest request;
    request.title = tr("Save a Copy of the Take");
    request.suggestedName = exportNameForTake(row);
    request.nameFilters = {tr("Take (*.%1)").arg(extension)};
    QPointer<ZNLocalRecordingModeWindowController> self(this);
    FileDialogService::instance().save(request, this, [self, source](const QString& target) {
        if (target.isEmpty() || !self)
            return;
        // Tells the log and the user why there is no copy; every use leaves the handler at once.
        auto refuse = [&](const QString& why) {
            qCWarning(lcRecording) << why;
            AlertService::instance().ask({tr("The copy was not saved"), why, {}}, self, [](const AlertResponse&) {});
        };
        // Existence is tested first because a missing file has an empty canonical path. Comparing
        // canonical paths also catches a target that reaches the take through a symbolic link.
        const QFileInfo from(source);
        const QFileInfo to(target);
        // A copy onto the take itself would delete the take.
        if (to.exists() && to.canonicalFilePath() == from.canonicalFilePath())
            return refuse(tr("%1 is the take itself.").arg(target));
        // The copy is first written beside the target under another name, "take.wav" as
        // ".take.wav.partial". The target's name thus never stands for a half-written file, and
        // the rename at the end stays within one folder. An older partial file is removed because
        // QFile::copy does not overwrite.
        const QString partial = to.dir().filePath(QStringLiteral(".%1.partial").arg(to.fileName()));
        QFile::remove(partial);
        if (!QFile::copy(source, partial))
            return refuse(tr("%1 could not be written.").arg(target));
        // QFile::rename does not replace an existing file, so the old one has to go first. This
        // waits until the new copy is complete: a take that cannot be copied leaves the old file
        // as it was.
        if (to.exists() && !QFile::remove(target)) {
            QFile::remove(partial);
            return refuse(tr("%1 could not be replaced.").arg(target));
        }
        if (!QFile::rename(partial, target)) {
            QFile::remove(partial);
            return refuse(tr("%1 could not be written.").arg(target));
        }
        // m_reveal, when set, takes the place of the file manager.
        if (self->m_reveal)
            self->m_reveal(target);
        else
            revealInFileManager(target);
    });
}

// Opens the same options form that the preferences pane uses, made anew each time and deleted with
// the popover.
void ZNLocalRecordingModeWindowController::showRecordingFormatPopover()
{
    QFrame* popover = makePopover(m_formatButton);
    popover->setObjectName(QStringLiteral("recordingFormatPopover"));
    popover->layout()->addWidget(new ZNRecordingOptionsForm(m_engine, popover));
    showBeside(popover, m_formatButton);
}

void ZNLocalRecordingModeWindowController::showExportPopover()
{
    QFrame* popover = makePopover(m_exportButton);
    popover->setObjectName(QStringLiteral("exportFormatPoopover"));
    auto* zip = new QPushButton(tr("Export All Takes (zip)…"), popover);
    zip->setObjectName(QStringLiteral("exportZipButton"));
    // "Selected" read as the rows ticked, while a line with none ticked gives its latest take.
    auto* aaf = new QPushButton(tr("Export Kept Takes (AAF)…"), popover);
    aaf->setObjectName(QStringLiteral("exportAAFButton"));
    aaf->setToolTip(tr("One take of each line: the take marked Keep, or the latest take of a line with none kept."));
    // The export goes to the manager in use when the popover opened, even if the window has been
    // given another since. If that manager is gone, the click only closes the popover.
    QPointer<ZNLocalRecordingManager> manager = m_manager;
    // The popover is the connection's context, so the handler ends with it. It closes before the
    // export starts, since a popup still open would hold the mouse and keys from any dialog that
    // follows. Closing only marks it for later deletion, so the handler and its captured manager
    // last until it returns.
    connect(zip, &QPushButton::clicked, popover, [popover, manager] {
        popover->close();
        if (manager)
            manager->exportAll();
    });
    connect(aaf, &QPushButton::clicked, popover, [popover, manager] {
        popover->close();
        if (manager)
            manager->exportAAF();
    });
    popover->layout()->addWidget(zip);
    popover->layout()->addWidget(aaf);
    showBeside(popover, m_exportButton);
}

} // namespace zn
