/*
 * Builds the main toolbar and keeps its pictures, enabled states, sliders and menus in step with
 * the document, the project's settings and the user defaults. A click changes a setting, a default
 * or the transport, directly or through a named command; the sync methods then read the state back
 * and redraw, so the buttons are not the source of any state. setCommands attaches a document: it
 * brings the view into being, registers the observers and runs the syncs. Notifications and
 * changed defaults lead into the same sync methods, which block the sliders' signals so that
 * showing a value is not taken for user input.
 */
#include "DocumentCommands/MainToolbar/ZNMainToolbarController.h"

#include "Common/MarkDown/ZNMarkDownHelper.h"
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Common/ViewUtilities/ZNButtonHelper.h"
#include "DocumentCommands/DocumentCommandsLog.h"
#include "DocumentCommands/MainToolbar/ZNTimeCodeTextField.h"
#include "DocumentCommands/MainToolbar/ZNTimeCodeView.h"
#include "DocumentCommands/ZNDocumentCommands.h"
#include "MainWindow/ZNControlledDocument.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectSetting.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "Platform/UserDefaults.h"
#include "Playback/ZNPlaybackNotifications.h"
#include "TimeLineEditor/NNTimelineView.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>

#include <cmath>

// Stands outside the namespace because Q_INIT_RESOURCE declares the resource's init function where
// it is used; inside zn it would name a function that does not exist.
static void initDocumentCommandsResources()
{
    Q_INIT_RESOURCE(DocumentCommands);
}

namespace zn {

namespace {

const QString kToolbarName = QStringLiteral("ZNMainToolbarController");
const QString kFinerZoomKey = QStringLiteral("timeline_higher_zoom_allowed");
const QString kLineProgressKey = QStringLiteral("zn_playback_progress_show_option");
const QString kPlayAudioKey = QStringLiteral("movie_play_audio");
const QString kVolumeKey = QStringLiteral("movie_play_audio_volume");
const QString kWaveformScaleKey = QStringLiteral("zn_waveform_scale");
const QString kDetectionModeKey = QStringLiteral("zn_detection_mode_enabled");
const QString kSymbolTrackKey = QStringLiteral("zn_detection_symbols_media_window");
// Dynamic properties that keep a button's icon name, edge and state on the button itself, so that
// redrawPictures can draw it again without asking the document.
const char* kIconProperty = "znIcon";
const char* kEdgeProperty = "znEdge";
const char* kStateProperty = "znState";
const char* kVideoWindowDidOpen = "kZNVideoWindowDidOpenNotification";
const char* kVideoWindowDidClose = "kZNVideoWindowDidCloseNotification";

// A mode's picture: 0 off, 1 the "one" variant, 2 the "all" variant; other modes leave it.
std::optional<int> modeState(qint64 mode)
{
    switch (mode) {
    case 0:
        return 0;
    case 1:
        return ZNButtonHelper::ActiveOne;
    case 2:
        return ZNButtonHelper::ActiveAll;
    default:
        return std::nullopt;
    }
}

QString percentText(double volume)
{
    // The fraction is cut, not rounded: 0.755 reads 75%.
    return QStringLiteral("%1%").arg(qint64(volume * 100.0));
}

} // namespace

ZNMainToolbarController::ZNMainToolbarController(UserDefaults* defaults, QObject* parent)
    : ZNViewController(parent), m_defaults(defaults ? defaults : &UserDefaults::standard())
{
    // The function-local static runs the resource registration once for the process, however many
    // toolbars are created; the comma expression only gives it a value to hold.
    static const bool registered = (initDocumentCommandsResources(), true);
    Q_UNUSED(registered);
    setObjectName(kToolbarName);
}

ZNMainToolbarController::~ZNMainToolbarController()
{
    // Cut by hand because the QObject base would do it only after this class's members are gone,
    // and the connected lambda uses m_defaultsRedraw.
    disconnect(m_defaultsConnection);
}

void ZNMainToolbarController::registerPane()
{
    ZNPaneRegistry::registerPane(kToolbarName, [] { return new ZNMainToolbarController; });
}

int ZNMainToolbarController::pictureState(const QToolButton* button)
{
    // Answers from the stored property, not from the icon. A missing button or one without the
    // property counts as 0.
    return button ? button->property(kStateProperty).toInt() : 0;
}

// Creates a button in state 0 and files it in m_buttons under its object name, so names must be
// unique or the later button replaces the earlier one there. The button starts without a parent;
// adding it to the view's layout gives it one. With rightClicks set, this controller becomes the
// target of its right clicks, which rightButtonDidClick handles.
QToolButton* ZNMainToolbarController::addButton(const QString& name, const QString& icon, int edge, const QString& tip,
                                                std::function<void()> action, bool rightClicks)
{
    QToolButton* button = rightClicks ? new ZNRightClickAwareButton : new QToolButton;
    if (rightClicks)
        static_cast<ZNRightClickAwareButton*>(button)->setRightClickTarget(this);
    button->setObjectName(name);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    button->setIconSize(QSize(32, 32));
    if (action)
        connect(button, &QToolButton::clicked, this, [action] { action(); });
    setPicture(button, icon, edge, 0);
    m_buttons.insert(name, button);
    return button;
}

void ZNMainToolbarController::setPicture(QToolButton* button, const QString& icon, int edge, int state)
{
    if (!button)
        return;
    // Stored before drawing, so that a later redraw repeats exactly this picture.
    button->setProperty(kIconProperty, icon);
    button->setProperty(kEdgeProperty, edge);
    button->setProperty(kStateProperty, state);
    // The image is drawn in device pixels for the screen the button is on, which keeps it sharp at
    // scale factors above 1.
    const qreal ratio = button->devicePixelRatioF();
    const QImage image = ZNButtonHelper::buttonImageWithIconNamed(icon, QSizeF(32, 32), edge, state, ratio);
    button->setIcon(QIcon(QPixmap::fromImage(image)));
}

void ZNMainToolbarController::redrawPictures()
{
    // as_const keeps the loop from detaching the shared Qt container.
    for (QToolButton* button : std::as_const(m_buttons))
        setPicture(button, button->property(kIconProperty).toString(), button->property(kEdgeProperty).toInt(),
                   pictureState(button));
}

// Creates the whole widget tree and its connections but fills in no state; viewDidLoad and
// setCommands do that through the syncs. The handlers look up m_commands when they run, because it
// can be null or be replaced after the view is built.
QWidget* ZNMainToolbarController::loadView()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("ZNMainToolbarView"));
    // A click on the bare toolbar takes the keyboard focus, for instance away from the timecode
    // field.
    view->setFocusPolicy(Qt::ClickFocus);
    auto* row = new QHBoxLayout(view);
    row->setContentsMargins(6, 2, 6, 2);
    row->setSpacing(0);
    // Buttons of one group touch, since the row's own spacing is 0, and 8 pixels follow each
    // group.
    auto group = [row](std::initializer_list<QToolButton*> buttons) {
        for (QToolButton* b : buttons)
            row->addWidget(b);
        row->addSpacing(8);
    };
    using H = ZNButtonHelper::Edge;
    group({addButton(QStringLiteral("rewindButton"), QStringLiteral("ToolbarRewind"), H::LeftEnd, tr("Go to start"),
                     [this] {
                         if (canStartPlayback() && m_commands)
                             m_commands->perform(QStringLiteral("locateToStart:"));
                     }),
           addButton(QStringLiteral("minusButton"), QStringLiteral("ToolbarMinus"), 1, tr("One frame back"),
                     [this] {
                         ZNCommandTransport* t = m_commands ? m_commands->document().transport() : nullptr;
                         // Asked again at the click: syncPlaybackButtons enables the button for
                         // any stopped transport and does not look at canStartPlayback.
                         if (t && canStartPlayback() && !t->isPlaying())
                             t->seekToTime(t->prevFrameTime(), this);
                     }),
           addButton(
               QStringLiteral("playButton"), QStringLiteral("ToolbarPlay"), 1, tr("Play/Stop"),
               [this] { didClickToolbarPlayButton(QApplication::keyboardModifiers()); }, true),
           addButton(QStringLiteral("plusButton"), QStringLiteral("ToolbarPlus"), 1, tr("One frame forward"),
                     [this] {
                         ZNCommandTransport* t = m_commands ? m_commands->document().transport() : nullptr;
                         if (t && canStartPlayback() && !t->isPlaying())
                             t->seekToTime(t->nextFrameTime(), this);
                     }),
           addButton(QStringLiteral("fastForwardButton"), QStringLiteral("ToolbarFastForward"), H::RightEnd,
                     tr("Go to end"), [this] {
                         if (canStartPlayback() && m_commands)
                             m_commands->perform(QStringLiteral("locateToEnd:"));
                     })});
    group({addButton(QStringLiteral("recordButton"), QStringLiteral("ToolbarRecordActive"), H::Single, tr("Record"),
                     [this] {
                         if (!m_commands)
                             return;
                         // Outside local recording mode the button opens the recording sheet; in
                         // that mode it goes straight to playing the selection for recording.
                         if (!m_commands->localRecordingMode()) {
                             m_commands->perform(QStringLiteral("showRecordingSheet:"));
                             return;
                         }
                         if (ZNCommandScript* s = m_commands->document().script())
                             s->playSelectionForLocalRecording(true, true, false, 0.0);
                     })});
    // Stopped: the entry field; playing: the running timecode in the overlay's style.
    m_timeCodeStack = new QStackedWidget(view);
    // The fixed width keeps the controls to the right in place when the two pages are swapped.
    m_timeCodeStack->setFixedWidth(220);
    m_timeCodeField = new ZNTimeCodeTextField(m_timeCodeStack);
    connect(m_timeCodeField, &QLineEdit::returnPressed, this, &ZNMainToolbarController::didChangeTimeCodeEntry);
    m_timeCodeView = new ZNTimeCodeView(m_timeCodeStack);
    m_timeCodeStack->addWidget(m_timeCodeField);
    m_timeCodeStack->addWidget(m_timeCodeView);
    // The entry field's size hint sets the height for both pages, so starting playback does not
    // change the row's height.
    m_timeCodeStack->setFixedHeight(m_timeCodeField->sizeHint().height());
    row->addWidget(m_timeCodeStack);
    row->addSpacing(8);
    m_zoomSlider = new QSlider(Qt::Horizontal, view);
    m_zoomSlider->setObjectName(QStringLiteral("timelineScaleSlider"));
    m_zoomSlider->setToolTip(tr("Timeline zoom"));
    m_zoomSlider->setFixedWidth(120);
    // The slider holds whole numbers, so it carries points per second times kZoomScale, and the
    // division brings the fraction back. The syncs move it with signals blocked and therefore do
    // not come through here.
    connect(m_zoomSlider, &QSlider::valueChanged, this, [this](int value) {
        ZNCommandTimeline* timeline = m_commands ? m_commands->document().timeline() : nullptr;
        if (timeline)
            timeline->setOneSecondInPoints(double(value) / kZoomScale);
    });
    row->addWidget(m_zoomSlider);
    row->addSpacing(8);

    // Turns a change of the project's settings into a click handler. The setting is looked up at
    // the click, so the handler follows a change of document; without a setting the change is
    // skipped, yet the pictures are still refreshed. The inner lambda captures by value because it
    // outlives loadView.
    auto settingAction = [this](std::function<void(ZNProjectSetting&)> change) {
        return [this, change] {
            if (ZNProjectSetting* s = setting())
                change(*s);
            syncToolbarsStatus();
        };
    };
    group({addButton(QStringLiteral("textButton"), QStringLiteral("ToolbarText"), H::Single, tr("Scrolling text"),
                     settingAction([](ZNProjectSetting& s) { s.toggleVideoScrollingTextDisplay(); })),
           addButton(QStringLiteral("teleprompterButton"), QStringLiteral("ToolbarProgress"), 1,
                     tr("Line progress (F10)"),
                     [this] {
                         const qint64 v = m_defaults->integerForKey(kLineProgressKey);
                         // Cycles 0, 1, 2 and back to 0; a stored value outside these goes to 1.
                         m_defaults->setInteger(kLineProgressKey, v == 1 ? 2 : v == 2 ? 0 : 1);
                         syncScrollTextGroup();
                     }),
           addButton(QStringLiteral("beepButton"), QStringLiteral("ToolbarBeep"), 1, tr("Countdown"),
                     settingAction([](ZNProjectSetting& s) { s.toggleVideoCountdownDisplay(); })),
           addButton(QStringLiteral("streamerButton"), QStringLiteral("ToolbarStreamer"), H::RightEnd, tr("Streamer"),
                     settingAction([](ZNProjectSetting& s) { s.toggleVideoStreamerDisplay(); }))});
    group({addButton(QStringLiteral("linePreviewButton"), QStringLiteral("ToolbarLine"), H::LeftEnd, tr("Line preview"),
                     settingAction([](ZNProjectSetting& s) { s.toggleVideoLinePreviewDisplay(); })),
           addButton(QStringLiteral("timecodeButton"), QStringLiteral("ToolbarTimecode"), 1, tr("Timecode"),
                     settingAction([](ZNProjectSetting& s) { s.toggleVideoTimeCodeDisplay(); })),
           addButton(QStringLiteral("rulerButton"), QStringLiteral("ToolbarRuler"), 1, tr("Ruler"),
                     settingAction([](ZNProjectSetting& s) { s.toggleVideoRulerDisplay(); })),
           addButton(QStringLiteral("waveFormButton"), QStringLiteral("ToolbarWaveform"), H::RightEnd, tr("Waveform"),
                     settingAction([](ZNProjectSetting& s) { s.toggleVideoWaveFormDisplay(); }), true)});
    group({addButton(QStringLiteral("guideButton"), QStringLiteral("ToolbarGuide"), H::Single, tr("Audio blocks"),
                     settingAction([](ZNProjectSetting& s) { s.toggleAudioBlockShowOnTimeline(); }))});
    group({addButton(QStringLiteral("detectionEditModeButton"), QStringLiteral("ToolbarAT"), H::LeftEnd,
                     tr("Detection edit mode"),
                     [this] {
                         m_defaults->setBool(kDetectionModeKey, !m_defaults->boolForKey(kDetectionModeKey));
                         syncOverlayGroup();
                     }),
           addButton(QStringLiteral("showSymbolTrackButton"), QStringLiteral("ToolbarSymbol"), H::RightEnd,
                     tr("Phonic marker tracks"), [this] {
                         m_defaults->setBool(kSymbolTrackKey, !m_defaults->boolForKey(kSymbolTrackKey));
                         syncOverlayGroup();
                     })});
    group({addButton(
        QStringLiteral("muteButton"), QStringLiteral("ToolbarUnmute"), H::Single, tr("Audio on/off"),
        [this] {
            m_defaults->setBool(kPlayAudioKey, !m_defaults->boolForKey(kPlayAudioKey));
            m_defaults->sync();
            syncAudioGroup();
        },
        true)});
    group({addButton(QStringLiteral("videoWindowButton"), QStringLiteral("ToolbarVideoWindow"), H::Single,
                     tr("Video window"), [this] {
                         if (ZNCommandTransport* t = m_commands ? m_commands->document().transport() : nullptr)
                             t->toggleVideoWindow();
                         syncVideoWindowGroup();
                     })});
    m_languages = new QComboBox(view);
    m_languages->setObjectName(QStringLiteral("languagePopUpButton"));
    m_languages->setToolTip(tr("Default language"));
    // QComboBox emits activated for the user's choice only. With currentIndexChanged, the
    // selection made by findAndSelectDefaultLanguage would come back as a change of language.
    connect(m_languages, &QComboBox::activated, this, &ZNMainToolbarController::changeDefaultLanguage);
    row->addWidget(m_languages);
    row->addStretch(1);
    auto* spinner = new QLabel(tr("Syncing…"), view);
    spinner->setObjectName(QStringLiteral("cloudActivityIndicator"));
    spinner->hide();
    m_cloudActivity = spinner;
    row->addWidget(spinner);

    // The volume popover: a slider and a second audio switch.
    m_volumePopover = new QWidget(view, Qt::Popup);
    // The popover is a window of its own that closes on a click outside it, but as a child of the
    // view it is deleted with it.
    m_volumePopover->setObjectName(QStringLiteral("volumeControlPopover"));
    auto* popoverRow = new QHBoxLayout(m_volumePopover);
    m_volumeSlider = new QSlider(Qt::Horizontal, m_volumePopover);
    m_volumeSlider->setObjectName(QStringLiteral("volumeControlSlider"));
    // Thousandths of the volume: position 250 stands for 0.25.
    m_volumeSlider->setRange(0, 1000);
    m_volumeSlider->setFixedWidth(160);
    connect(m_volumeSlider, &QSlider::valueChanged, this, [this](int v) { volumeSliderDidChange(v / 1000.0); });
    m_popoverMute = new QToolButton(m_volumePopover);
    m_popoverMute->setObjectName(QStringLiteral("muteButtonInVolumeControlPopover"));
    m_popoverMute->setAutoRaise(true);
    m_popoverMute->setIconSize(QSize(32, 32));
    // Forwarded to the toolbar's button, so both switches share one action. That button must
    // already be in m_buttons at this point.
    connect(m_popoverMute, &QToolButton::clicked, m_buttons.value(QStringLiteral("muteButton")), &QToolButton::click);
    popoverRow->addWidget(m_popoverMute);
    popoverRow->addWidget(m_volumeSlider);

    // The waveform-scale popover: the waveforms' height scale and its reset.
    m_waveformPopover = new QWidget(view, Qt::Popup);
    m_waveformPopover->setObjectName(QStringLiteral("waveformScalePopover"));
    auto* scaleRow = new QHBoxLayout(m_waveformPopover);
    m_waveformScaleSlider = new QSlider(Qt::Horizontal, m_waveformPopover);
    m_waveformScaleSlider->setObjectName(QStringLiteral("waveformScaleSlider"));
    // Set before the connection below. Raising the minimum above the initial value of 0 makes the
    // slider emit valueChanged, which would overwrite the stored scale while the view is being
    // built.
    m_waveformScaleSlider->setRange(int(kWaveformScaleMinimum * kWaveformScaleSteps),
                                    int(kWaveformScaleMaximum * kWaveformScaleSteps));
    m_waveformScaleSlider->setFixedWidth(160);
    connect(m_waveformScaleSlider, &QSlider::valueChanged, this,
            [this](int v) { m_defaults->setDouble(kWaveformScaleKey, double(v) / kWaveformScaleSteps); });
    auto* reset = new QPushButton(tr("Reset"), m_waveformPopover);
    reset->setObjectName(QStringLiteral("resetWaveformScaleButton"));
    connect(reset, &QPushButton::clicked, this, &ZNMainToolbarController::resetWaveformScale);
    scaleRow->addWidget(m_waveformScaleSlider);
    scaleRow->addWidget(reset);

    // The rate menu of the play button: the four rates, then loop mode.
    m_rateMenu = new QMenu(view);
    m_rateMenu->setObjectName(QStringLiteral("RateMenu"));
    // QT_TR_NOOP marks the texts for translation here, since tr() below receives a variable that
    // the extraction tool cannot read.
    const char* rates[] = {QT_TR_NOOP("0.5×"), QT_TR_NOOP("1×"), QT_TR_NOOP("1.5×"), QT_TR_NOOP("2×")};
    for (int i = 0; i < 4; ++i) {
        QAction* item = m_rateMenu->addAction(tr(rates[i]));
        item->setCheckable(true);
        // The position in the array is the rate index handed to the command and compared with
        // rateIndex() in syncLoopControls, so the order of the rates must match the command's.
        connect(item, &QAction::triggered, this, [this, i] {
            if (m_commands)
                m_commands->perform(QStringLiteral("handlePlaybackRateChange:"), i);
            // A checkable item flips its own mark when clicked, so choosing the current rate again
            // would uncheck it; the sync puts the mark back on the rate in force.
            syncLoopControls();
        });
    }
    m_rateMenu->addSeparator();
    m_loopItem = m_rateMenu->addAction(tr("Loop Selected Lines"));
    m_loopItem->setObjectName(QStringLiteral("loopPlaybackModeMenuItem"));
    m_loopItem->setCheckable(true);
    connect(m_loopItem, &QAction::triggered, this, [this] {
        if (m_commands)
            m_commands->perform(QStringLiteral("toggleSelectedLinesPlaybackLooping:"));
        syncLoopControls();
    });
    connect(m_rateMenu, &QMenu::aboutToShow, this, &ZNMainToolbarController::syncLoopControls);
    return view;
}

void ZNMainToolbarController::viewDidLoad()
{
    view()->installEventFilter(this);
    // The signal is taken for any key, so changes made elsewhere, such as in a preferences window,
    // reach the toolbar as well.
    m_defaultsConnection = connect(m_defaults, &UserDefaults::valueChanged, this,
                                   [this] { m_defaultsRedraw.schedule(0, [this] { didChangeUserDefaults(); }); });
    syncToolbarsStatus();
    syncTimelineSliderValues();
}

bool ZNMainToolbarController::eventFilter(QObject* watched, QEvent* e)
{
    // Light or dark: the pictures are drawn again for the new palette.
    if (watched == view() && (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange)) {
        qCDebug(lcDocumentCommands, "Appearance changed!");
        redrawPictures();
    }
    // The event is watched, not consumed: the base class decides, so a palette change can still
    // reach the view itself.
    return ZNViewController::eventFilter(watched, e);
}

void ZNMainToolbarController::setZnDocument(ZNControlledDocument* document)
{
    ZNViewController::setZnDocument(document);
    // Commands of another type fail the cast and count as none, which leaves the toolbar detached
    // just as a null document does.
    setCommands(document ? dynamic_cast<ZNDocumentCommands*>(document->documentCommands()) : nullptr);
}

// Attaches the toolbar to a document's commands, or detaches it when given null; the syncs then
// show the controls that need a document as disabled. m_commands is set first because all the
// steps below read it.
void ZNMainToolbarController::setCommands(ZNDocumentCommands* commands)
{
    m_commands = commands;
    view(); // the controls exist from here on
    observeDocument();
    ZNCommandTransport* transport = commands ? commands->document().transport() : nullptr;
    // Both pages of the stack get the same timecode source, so that the field and the running
    // display agree when one replaces the other.
    m_timeCodeField->setTimeCode(transport ? transport->timeCode() : nullptr);
    m_timeCodeView->setTimeCode(transport ? transport->timeCode() : nullptr);
    syncTimeCodeEntryStatus();
    reloadLanguages();
    syncTimelineSliderValues();
    syncToolbarsStatus();
}

void ZNMainToolbarController::close()
{
    // Ends the reaction to notifications and lets go of the transport's timecode in both widgets.
    // m_commands stays as it is.
    m_observers.clear();
    m_timeCodeField->setTimeCode(nullptr);
    m_timeCodeView->setTimeCode(nullptr);
}

void ZNMainToolbarController::observeDocument()
{
    // Cleared first, so that a second call registers nothing twice and no observer of the former
    // document remains, even when there is no new one.
    m_observers.clear();
    if (!m_commands)
        return;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    const void* sender = m_commands->document().notificationSender();
    // Wraps a handler that needs no notification data. A null sender listens to whoever posts the
    // name. The handler is copied into the observer because this helper and its argument are gone
    // when the notification comes.
    auto observe = [&](const char* name, const void* from, std::function<void()> fn) {
        m_observers.emplace_back(center.addObserver(
            QString::fromLatin1(name), from, [fn](const Notification&) { fn(); }, this));
    };
    auto playbackChanged = [this] {
        syncPlaybackButtons();
        syncTimeCodeEntryStatus();
    };
    // Taken from any sender, which does no harm: the handler reads this document's own transport
    // again, so another document's playback changes nothing here.
    observe(kZNTimelinePlayerDidStartPlaybackNotification, nullptr, playbackChanged);
    observe(kZNTimelinePlayerDidPauseNotification, nullptr, playbackChanged);
    observe(kZNTimelinePlayerDidStopPlaybackNotification, nullptr, playbackChanged);
    m_observers.emplace_back(center.addObserver(
        QString::fromLatin1(ZNProjectSetting::groupNotificationName(0)), nullptr,
        [this, sender](const Notification& n) {
            // The document's own (recording mode) or its project's settings; nobody else's.
            if (n.sender == sender) {
                syncOverlayGroup();
                return;
            }
            // Looked up when the notification arrives, because the project's current setting may
            // have been replaced since the observer was registered.
            ZNProjectSetting* own = setting();
            if (own && n.sender == static_cast<const void*>(own))
                syncToolbarsStatus();
        },
        this));
    observe(kVideoWindowDidOpen, nullptr, [this] { syncVideoWindowGroup(); });
    observe(kVideoWindowDidClose, nullptr, [this] { syncVideoWindowGroup(); });
    // New media can change whether playback is possible and whether there is waveform data, hence
    // both groups.
    observe(kZNDocumentMediaAssetDidChangeNotification, sender, [this] {
        syncPlaybackButtons();
        syncOverlayGroup();
    });
    observe(kZNDefaultLanguageDidChangeNotification, sender, [this] { reloadLanguages(); });
    observe(kZNIndexOfDefaultLanguageMayChangeNotification, sender, [this] { reloadLanguages(); });
    observe(kZNTimelinePlayeControllerDidChangeLoopingNotification, sender, [this] { syncLoopControls(); });
    // Whoever zoomed (the zoom commands, the zoom a project opens with), the slider shows it.
    observe(kNNTimelineViewOneSecondInPointsDidChangeNotification, nullptr, [this] { syncTimelineSliderValue(); });
}

// Null without commands, a project or a current setting, so callers test the result. It is looked
// up each time and never kept.
ZNProjectSetting* ZNMainToolbarController::setting() const
{
    ZNProject* project = m_commands ? m_commands->document().project() : nullptr;
    return project ? project->currentSetting() : nullptr;
}

bool ZNMainToolbarController::canStartPlayback() const
{
    return m_commands && m_commands->document().canStartPlayback();
}

void ZNMainToolbarController::syncToolbarsStatus()
{
    // The timecode field stands for the whole view here: while it is null, loadView has not run
    // and there is nothing to sync.
    if (!m_timeCodeField)
        return;
    syncPlaybackButtons();
    syncScrollTextGroup();
    syncOverlayGroup();
    syncAudioGroup();
    syncVideoWindowGroup();
}

// Shows the stop picture during playback, and otherwise the play picture or its loop variant.
// Locating, stepping and recording need a stopped transport, whereas the play button depends on
// canPlay alone, so that it can still serve to stop.
void ZNMainToolbarController::syncPlaybackButtons()
{
    ZNCommandTransport* transport = m_commands ? m_commands->document().transport() : nullptr;
    const bool playing = transport && transport->isPlaying();
    QToolButton* play = button(QStringLiteral("playButton"));
    if (playing)
        setPicture(play, QStringLiteral("ToolbarStop"), 1, 0);
    else
        setPicture(play,
                   m_commands && m_commands->isLoopingEnabled() ? QStringLiteral("ToolbarLoopPlay")
                                                                : QStringLiteral("ToolbarPlay"),
                   1, 0);
    for (const char* name : {"rewindButton", "minusButton", "plusButton", "fastForwardButton"})
        button(QString::fromLatin1(name))->setEnabled(transport && !playing);
    button(QStringLiteral("recordButton"))->setEnabled(transport && !playing);
    play->setEnabled(transport && transport->canPlay());
}

void ZNMainToolbarController::syncTimeCodeEntryStatus()
{
    ZNCommandTransport* transport = m_commands ? m_commands->document().transport() : nullptr;
    // Clears the invalid mark that didChangeTimeCodeEntry may have left, whichever page is shown
    // next.
    m_timeCodeField->setValidEntry();
    const bool playing = transport && transport->isPlaying();
    if (playing)
        m_timeCodeField->disableEntry();
    else
        m_timeCodeField->syncEntryStatus();
    // The cast gives the conditional expression a common type, since neither widget class converts
    // to the other.
    m_timeCodeStack->setCurrentWidget(playing ? static_cast<QWidget*>(m_timeCodeView) : m_timeCodeField);
}

void ZNMainToolbarController::syncScrollTextGroup()
{
    using H = ZNButtonHelper::Edge;
    ZNProjectSetting* s = setting();
    setPicture(button(QStringLiteral("textButton")), QStringLiteral("ToolbarText"), H::Single,
               s && s->videoShowScrollLines().value_or(false) ? 1 : 0);
    // Comes from the user defaults and not from the project, which is why this button alone in the
    // group stays enabled without a setting. Stored 1 draws state 2, stored 2 draws state 3, and
    // anything else draws it as off.
    const qint64 progress = m_defaults->integerForKey(kLineProgressKey);
    setPicture(button(QStringLiteral("teleprompterButton")), QStringLiteral("ToolbarProgress"), 1,
               progress == 1   ? 2
               : progress == 2 ? 3
                               : 0);
    // Without a setting these two buttons keep their last picture and are merely disabled below;
    // so they do for a mode that has no picture.
    if (s) {
        if (const std::optional<int> state = modeState(s->videoCountdownMode().value_or(0)))
            setPicture(button(QStringLiteral("beepButton")), QStringLiteral("ToolbarBeep"), 1, *state);
        const qint64 streamer = s->videoStreamerLineMode().value_or(0);
        // Streamer mode 3 has a picture of its own that modeState does not know, so it is picked
        // out first.
        const std::optional<int> state =
            streamer == 3 ? std::optional<int>(ZNButtonHelper::ActiveMIDI) : modeState(streamer);
        if (state)
            setPicture(button(QStringLiteral("streamerButton")), QStringLiteral("ToolbarStreamer"), H::RightEnd,
                       *state);
    }
    for (const char* name : {"textButton", "teleprompterButton", "beepButton", "streamerButton"})
        button(QString::fromLatin1(name))
            ->setEnabled(s != nullptr || QLatin1String(name) == QLatin1String("teleprompterButton"));
}

void ZNMainToolbarController::syncOverlayGroup()
{
    using H = ZNButtonHelper::Edge;
    ZNProjectSetting* s = setting();
    if (s) {
        if (const std::optional<int> state = modeState(s->videoLinePreviewMode().value_or(0)))
            setPicture(button(QStringLiteral("linePreviewButton")), QStringLiteral("ToolbarLine"), H::LeftEnd, *state);
    }
    setPicture(button(QStringLiteral("guideButton")), QStringLiteral("ToolbarGuide"), H::Single,
               s && s->audioBlockShowOnTimeline().value_or(false) ? 1 : 0);
    setPicture(button(QStringLiteral("timecodeButton")), QStringLiteral("ToolbarTimecode"), 1,
               s && s->videoShowTimeCode().value_or(false) ? 1 : 0);
    setPicture(button(QStringLiteral("rulerButton")), QStringLiteral("ToolbarRuler"), 1,
               s && s->videoShowRuler().value_or(false) ? 1 : 0);
    setPicture(button(QStringLiteral("waveFormButton")), QStringLiteral("ToolbarWaveform"), H::RightEnd,
               s && s->videoShowWaveForm().value_or(false) ? 1 : 0);
    // Script mark-up and detection editing exclude each other: with mark-up on, the switch goes
    // away for good.
    QToolButton* detection = button(QStringLiteral("detectionEditModeButton"));
    if (ZNMarkDownHelper::sharedHelper().markdownEnabled())
        detection->hide();
    else
        setPicture(detection, QStringLiteral("ToolbarAT"), H::LeftEnd,
                   m_defaults->boolForKey(kDetectionModeKey) ? 1 : 0);
    setPicture(button(QStringLiteral("showSymbolTrackButton")), QStringLiteral("ToolbarSymbol"), H::RightEnd,
               m_defaults->boolForKey(kSymbolTrackKey) ? 1 : 0);
    for (const char* name : {"linePreviewButton", "guideButton", "timecodeButton", "rulerButton"})
        button(QString::fromLatin1(name))->setEnabled(s != nullptr);
    ZNProject* project = m_commands ? m_commands->document().project() : nullptr;
    // A setting alone is not enough here: the project must also have waveform data to show. The
    // observer for changed media calls this method again.
    button(QStringLiteral("waveFormButton"))->setEnabled(s && project && project->currentWaveFormData());
}

void ZNMainToolbarController::syncAudioGroup()
{
    const bool audio = m_defaults->boolForKey(kPlayAudioKey);
    // The lit state means muted, the reverse of the other switches: audio on draws state 0, audio
    // off draws state 1. The popover's copy is drawn along with the toolbar's button.
    for (QToolButton* mute : {button(QStringLiteral("muteButton")), m_popoverMute})
        setPicture(mute, audio ? QStringLiteral("ToolbarUnmute") : QStringLiteral("ToolbarMute"),
                   ZNButtonHelper::Single, audio ? 0 : 1);
    const double volume = m_defaults->doubleForKey(kVolumeKey);
    // Unblocked, setValue would reach volumeSliderDidChange, which writes defaults: showing a
    // stored 0 would switch the audio off, and 0.3337 would be stored again as 0.334.
    const QSignalBlocker blocker(m_volumeSlider);
    m_volumeSlider->setValue(int(std::lround(volume * 1000.0)));
    m_volumeSlider->setToolTip(percentText(volume));
}

void ZNMainToolbarController::syncVideoWindowGroup()
{
    ZNCommandTransport* transport = m_commands ? m_commands->document().transport() : nullptr;
    setPicture(button(QStringLiteral("videoWindowButton")), QStringLiteral("ToolbarVideoWindow"),
               ZNButtonHelper::Single, transport && transport->isVideoWindowShown() ? 1 : 0);
    button(QStringLiteral("videoWindowButton"))->setEnabled(transport != nullptr);
}

void ZNMainToolbarController::syncLoopControls()
{
    ZNCommandTransport* transport = m_commands ? m_commands->document().transport() : nullptr;
    const bool canLoop = transport && transport->canConfigureLoop();
    m_loopItem->setEnabled(canLoop);
    // canLoop implies a transport, and that implies m_commands, so the pointer is set whenever the
    // right-hand side is evaluated.
    m_loopItem->setChecked(canLoop && m_commands->isLoopingEnabled());
    // Relies on the four rates being the first entries of the menu; the separator and the loop
    // item come after them.
    const QList<QAction*> items = m_rateMenu->actions();
    for (int i = 0; i < 4; ++i) {
        items[i]->setEnabled(transport != nullptr);
        items[i]->setChecked(m_commands && m_commands->rateIndex() == i);
    }
    // The play button's picture depends on loop mode too.
    syncPlaybackButtons();
}

void ZNMainToolbarController::resetWaveformScale()
{
    m_defaults->setDouble(kWaveformScaleKey, 1.0);
    syncWaveformScale();
}

void ZNMainToolbarController::syncWaveformScale()
{
    // Read as an object to tell a missing value, which means the normal scale of 1, from a stored
    // number.
    const QVariant stored = m_defaults->objectForKey(kWaveformScaleKey);
    const double scale = stored.isValid() ? stored.toDouble() : 1.0;
    const QSignalBlocker blocker(m_waveformScaleSlider);
    // A stored scale outside the slider's range is shown at the nearest end, while the tooltip
    // gives the stored value.
    m_waveformScaleSlider->setValue(int(std::lround(scale * kWaveformScaleSteps)));
    m_waveformScaleSlider->setToolTip(QStringLiteral("%1×").arg(scale, 0, 'f', 1));
}

// The changed key is not known here, so each group that reads a default is refreshed. The sliders
// are moved with signals blocked; otherwise they would write defaults again and start another
// round.
void ZNMainToolbarController::didChangeUserDefaults()
{
    syncAudioGroup();
    syncWaveformScale();
    syncTimelineSliderValues();
    syncScrollTextGroup();
    syncOverlayGroup();
}

// Sets the slider's limits from the finer-zoom default and brings both slider and timeline inside
// them. With the default on, the range is 0.2 to 300 points per second, so a timeline at 1000
// drops to 300; with it off, the range is 20 to 3600, and a timeline at 5 rises to 20. Without a
// timeline the slider gets its range but is disabled.
void ZNMainToolbarController::syncTimelineSliderValues()
{
    if (!m_zoomSlider)
        return;
    const bool higher = m_defaults->boolForKey(kFinerZoomKey);
    const double minimum = higher ? 0.2 : 20.0;
    const double maximum = higher ? 300.0 : 3600.0;
    ZNCommandTimeline* timeline = m_commands ? m_commands->document().timeline() : nullptr;
    // Needed before setRange, which may move the slider to a limit and would send that passing
    // value to the timeline as a zoom.
    const QSignalBlocker blocker(m_zoomSlider);
    m_zoomSlider->setRange(int(std::lround(minimum * kZoomScale)), int(std::lround(maximum * kZoomScale)));
    m_zoomSlider->setEnabled(timeline != nullptr);
    if (!timeline)
        return;
    const double value = std::max(std::min(timeline->oneSecondInPoints(), maximum), minimum);
    m_zoomSlider->setValue(int(std::lround(value * kZoomScale)));
    // The clamped value goes first, so the current zoom already lies inside the new limits when
    // they are set.
    timeline->setOneSecondInPoints(value);
    timeline->setOneSecondInPointsRange(minimum, maximum);
}

void ZNMainToolbarController::syncTimelineSliderValue()
{
    ZNCommandTimeline* timeline = m_commands ? m_commands->document().timeline() : nullptr;
    if (!m_zoomSlider || !timeline)
        return;
    // The timeline may hold a finer value than the slider can show. Unblocked, the rounded
    // position would be sent back and replace it. This blocker may be nested in the one above; on
    // leaving it restores the blocked state it found.
    const QSignalBlocker blocker(m_zoomSlider);
    m_zoomSlider->setValue(int(std::lround(timeline->oneSecondInPoints() * kZoomScale)));
}

// Seeks to the typed timecode if it can be read and lies within the project, and otherwise marks
// the entry invalid. Without a transport or a project the entry is ignored, but the focus still
// leaves the field.
void ZNMainToolbarController::didChangeTimeCodeEntry()
{
    ZNCommandTransport* transport = m_commands ? m_commands->document().transport() : nullptr;
    ZNProject* project = m_commands ? m_commands->document().project() : nullptr;
    if (transport && project) {
        const Expected<double> parsed =
            project->timeCodeOption()->timeCodeStringToTimeInterval(m_timeCodeField->text());
        const double lower = project->masterStartOffsetTime();
        double upper = project->projectEnd();
        // Media may reach beyond the last line. With a start offset of 3600 s, a project end of
        // 3900 s and 600 s of media, the upper limit is 4200: 4100 is accepted and 4300 is not.
        if (const std::optional<double> duration = transport->mediaDuration())
            upper = std::max(upper, *duration + lower);
        if (parsed && *parsed >= lower && *parsed <= upper)
            transport->seekToTime(*parsed, this);
        else
            m_timeCodeField->setInvalidEntry();
    }
    // Keys go back to the window's commands.
    if (QWidget* v = view())
        v->setFocus(Qt::OtherFocusReason);
}

// Keeps the audio switch in agreement with the slider: reaching 0 turns audio off, and any higher
// position turns it on. Dragging from 0.4 to 0.5 while muted therefore unmutes.
void ZNMainToolbarController::volumeSliderDidChange(double volume)
{
    const bool audio = m_defaults->boolForKey(kPlayAudioKey);
    if (volume == 0.0 && audio)
        m_defaults->setBool(kPlayAudioKey, false);
    else if (volume > 0.0 && !audio)
        m_defaults->setBool(kPlayAudioKey, true);
    m_volumeSlider->setToolTip(percentText(volume));
    m_defaults->setObject(kVolumeKey, volume);
    m_defaults->sync();
}

void ZNMainToolbarController::didClickToolbarPlayButton(Qt::KeyboardModifiers modifiers)
{
    // Control alone (the Meta key here) switches loop mode without playing.
    const Qt::KeyboardModifiers held =
        modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // An exact match: with Shift held as well, the click counts as an ordinary play click. The
    // mask above drops other flags, such as the keypad's, that would spoil the comparison.
    if (held == Qt::MetaModifier) {
        if (m_commands)
            m_commands->perform(QStringLiteral("toggleSelectedLinesPlaybackLooping:"));
        syncLoopControls();
        return;
    }
    if (!m_commands || !canStartPlayback())
        return;
    m_commands->togglePlayerPlaybackStatus();
    syncPlaybackButtons();
}

// Serves the three buttons created with right clicks enabled. Each popup is synced before it
// appears, so it opens with current values. The popovers open at the button's upper right corner,
// the rate menu below the button.
void ZNMainToolbarController::rightButtonDidClick(ZNRightClickAwareButton* clicked)
{
    if (clicked == button(QStringLiteral("muteButton"))) {
        syncAudioGroup();
        // Sized before it is shown, so that it does not appear at a provisional size first.
        m_volumePopover->adjustSize();
        m_volumePopover->move(clicked->mapToGlobal(QPoint(clicked->width(), 0)));
        m_volumePopover->show();
    } else if (clicked == button(QStringLiteral("waveFormButton"))) {
        syncWaveformScale();
        m_waveformPopover->adjustSize();
        m_waveformPopover->move(clicked->mapToGlobal(QPoint(clicked->width(), 0)));
        m_waveformPopover->show();
    } else if (clicked == button(QStringLiteral("playButton"))) {
        syncLoopControls();
        m_rateMenu->popup(clicked->mapToGlobal(QPoint(0, clicked->height())));
    }
}

void ZNMainToolbarController::reloadLanguages()
{
    if (!m_languages)
        return;
    // While the list is rebuilt, changeDefaultLanguage ignores what the combo box reports.
    m_updatingLanguages = true;
    m_languages->clear();
    ObjectContext* context = m_commands ? m_commands->document().context() : nullptr;
    if (context) {
        // Items follow the order of allProjectLanguagesInContext, since changeDefaultLanguage uses
        // the chosen index on that same list. A language without a name still gets an empty item,
        // or the later indexes would shift.
        for (ZNLanguage* language : ZNLanguage::allProjectLanguagesInContext(context))
            m_languages->addItem(language->name().value_or(QString()));
    }
    m_languages->setEnabled(m_languages->count() > 0);
    m_updatingLanguages = false;
    findAndSelectDefaultLanguage();
}

void ZNMainToolbarController::findAndSelectDefaultLanguage()
{
    ObjectContext* context = m_commands ? m_commands->document().context() : nullptr;
    if (!context)
        return;
    const std::vector<ZNLanguage*> languages = ZNLanguage::allProjectLanguagesInContext(context);
    // The first language marked as default ends the search. If none is marked, the selection stays
    // as it is.
    for (ZNLanguage* language : languages) {
        if (!language->isDefault().value_or(false))
            continue;
        const int index = m_languages->findText(language->name().value_or(QString()));
        if (index >= 0 && index != m_languages->currentIndex() && index < int(languages.size()))
            m_languages->setCurrentIndex(index);
        return;
    }
}

// Makes the language at the index the default, keeps the secondary language distinct, and then has
// the script texts and the views reloaded. An index outside the current list is ignored.
void ZNMainToolbarController::changeDefaultLanguage(int index)
{
    ObjectContext* context = m_commands ? m_commands->document().context() : nullptr;
    if (!context || m_updatingLanguages)
        return;
    const std::vector<ZNLanguage*> languages = ZNLanguage::allProjectLanguagesInContext(context);
    if (index < 0 || index >= int(languages.size()))
        return;
    // The choice is not an undoable step. Registration must be switched on again below, so a
    // return added in between would leave undo off.
    UndoManager* undo = context->undoManager();
    if (undo)
        undo->disableUndoRegistration();
    for (size_t i = 0; i < languages.size(); ++i)
        languages[i]->setIsDefault(int(i) == index);
    // The default and the secondary language never coincide.
    ZNLanguage* chosen = languages[size_t(index)];
    if (languages.size() > 1) {
        const auto secondary = std::find_if(languages.begin(), languages.end(),
                                            [](ZNLanguage* l) { return l->isSecondary().value_or(false); });
        // If the chosen language was the secondary one, that role passes to the first other
        // language. With A as default and B as secondary, choosing B (index 1) makes A secondary;
        // choosing a secondary at index 0 passes the role to index 1.
        if (secondary != languages.end() && *secondary == chosen) {
            chosen->setIsSecondary(false);
            languages[index == 0 ? 1 : 0]->setIsSecondary(true);
        }
    }
    // Called while undo registration is still off, so that the flags set above are processed under
    // the pause.
    context->processPendingChanges();
    if (ZNProject* project = m_commands->document().project())
        project->reloadScriptTexts();
    const void* sender = m_commands->document().notificationSender();
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // Posted after the project has reloaded its script texts, so listeners that redraw at once
    // find the new language's texts. The document's sender limits the reload to its own observers.
    for (const char* name :
         {"reloadTimeline", "numLtrChangedForChar", "numWdrChangedForChar", kZNReloadMediaNotification})
        center.post(QString::fromLatin1(name), sender);
    if (undo)
        undo->enableUndoRegistration();
    chosen->defaultLanguageSettingDidChange();
}

} // namespace zn
