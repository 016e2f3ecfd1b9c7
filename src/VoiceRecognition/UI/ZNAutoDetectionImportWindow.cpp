/*
 * Builds the assistant's window and joins its controls to the import controller, which holds the
 * settings and the detection work. User actions go from the widgets to the controller, and the
 * controller answers through the view methods here, such as those that show a threshold or clear
 * the review. Values written into the sliders by code are marked with m_syncingControls so that
 * they do not travel back as user input. The sheets are opened without blocking and report through
 * callbacks, several of which hold a QPointer to the window because it may be gone by then.
 */
#include "VoiceRecognition/UI/ZNAutoDetectionImportWindow.h"

#include "Common/ServiceProviders/ZNApplicationFeature.h"
#include "Common/Timecode/ZNTimeCode.h"
#include "Document/Document.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNProject.h"
#include "Platform/AlertService.h"
#include "Platform/MainQueue.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"
#include "VoiceRecognition/UI/ZNAutoDetectionBlockPlayer.h"
#include "VoiceRecognition/UI/ZNAutoDetectionImportAssetSelectWindowController.h"
#include "VoiceRecognition/UI/ZNAutoDetectionSheets.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStringListModel>
#include <QVBoxLayout>

namespace zn {

namespace {

// Makes one of the two side-by-side lists, starting with an empty content view. The content keeps
// its own size because resizing is off, and the permanently visible vertical bar keeps the
// viewport width the same whether the list is short or long.
QScrollArea* makeListScrollArea(QWidget* parent)
{
    auto* area = new QScrollArea(parent);
    area->setWidgetResizable(false);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The window takes every key: the arrows walk the lists rather than scroll them.
    area->setFocusPolicy(Qt::NoFocus);
    area->setWidget(new ZNFlippedView);
    return area;
}

// Makes a slider that counts whole steps from 0 to maximum. The tick spacing is an integer
// division, so a maximum of 100 with 10 ticks gives a mark every 10 steps; ticks must not be zero.
QSlider* makeSlider(QWidget* parent, int maximum, int ticks)
{
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setRange(0, maximum);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setTickInterval(maximum / ticks);
    slider->setFocusPolicy(Qt::NoFocus);
    slider->setMinimumWidth(120);
    return slider;
}

QPushButton* makeButton(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

// The order matters: the widgets must exist before setView, because from then on the controller
// can call into this window, and windowDidLoad comes last, when the view is both built and
// registered. The player takes its output factory from m_services, since the parameter has already
// been moved from.
ZNAutoDetectionImportWindow::ZNAutoDetectionImportWindow(ZNAutoDetectionImportWindowController& controller,
                                                         Services services, QWidget* parent)
    : QWidget(parent, Qt::Window), m_controller(controller), m_services(std::move(services))
{
    setWindowTitle(tr("Automatic Line Detection"));
    setFocusPolicy(Qt::StrongFocus);
    m_characterController = new QStringListModel(this);
    m_player = std::make_unique<ZNAutoDetectionBlockPlayer>(m_services.makeOutput);
    buildWindow();
    resize(1100, 760);
    m_controller.setView(this);
    m_controller.windowDidLoad();
}

// The controller's view is cleared just when it is still this window, so a view registered later
// is left alone. The sheets are deleted here, while the window's members still exist, rather than
// by the QWidget destructor, which runs after those members are gone. A sheet that has already
// closed is a null QPointer, and deleting null does nothing.
ZNAutoDetectionImportWindow::~ZNAutoDetectionImportWindow()
{
    if (m_controller.view() == this)
        m_controller.setView(nullptr);
    delete m_assetSheet.data();
    delete m_scriptSplitSheet.data();
    delete m_characterSheet.data();
}

// Creates the rows from top to bottom, then makes the connections, and finally copies the
// controller's current settings into the sliders. Several lambdas use widgets created earlier in
// the method, so the connections have to stay after them.
void ZNAutoDetectionImportWindow::buildWindow()
{
    auto* layout = new QVBoxLayout(this);

    auto* zoomRow = new QHBoxLayout;
    m_timeCodeLabel = new QLabel(this);
    m_timeCodeLabel->setMinimumWidth(120);
    m_scaleSlider = new QSlider(Qt::Horizontal, this);
    m_scaleSlider->setFocusPolicy(Qt::NoFocus);
    // The value is the width of one second in points, and the minimum of 1 keeps the scale from
    // reaching zero. At 300, a ten-second stretch is 3000 points wide. Setting the range lifts the
    // slider from 0 to 1, which does not reach the controller because nothing is connected yet.
    m_scaleSlider->setRange(1, 300);
    zoomRow->addWidget(m_timeCodeLabel);
    zoomRow->addStretch(1);
    zoomRow->addWidget(new QLabel(tr("Zoom:"), this));
    zoomRow->addWidget(m_scaleSlider, 1);
    layout->addLayout(zoomRow);

    m_waveFormScrollView = new QScrollArea(this);
    m_waveFormScrollView->setWidgetResizable(false);
    m_waveFormScrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_waveFormScrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_waveFormScrollView->setFocusPolicy(Qt::NoFocus);
    m_waveFormScrollView->setFixedHeight(150);
    m_waveFormView = new ZNAutoDetectionWaveFormPreviewView;
    m_waveFormView->delegate = this;
    m_waveFormView->scaleHandler = this;
    m_waveFormScrollView->setWidget(m_waveFormView);
    layout->addWidget(m_waveFormScrollView);

    m_waveFormMenu = new QMenu(this);
    m_splitAction = m_waveFormMenu->addAction(tr("Split Block Here"), this, [this] { splitAudioBlockCommand(); });
    m_deleteAction = m_waveFormMenu->addAction(tr("Delete Block"), this, [this] { deleteAudioBlock(); });
    // Each action is checked again whenever the menu is about to open, so its state follows the
    // current blocks and pointer position rather than those at creation.
    connect(m_waveFormMenu, &QMenu::aboutToShow, this, [this] {
        for (QAction* action : m_waveFormMenu->actions())
            action->setEnabled(validateMenuItem(action));
    });
    m_waveFormView->setContextMenu(m_waveFormMenu);

    auto* lists = new QHBoxLayout;
    m_scriptScrollView = makeListScrollArea(this);
    m_audioBlockScrollView = makeListScrollArea(this);
    m_connectionStatusView = new ZNAutoDetectionConnectionStatusView(this);
    m_connectionStatusView->setFixedWidth(90);
    // Halves: a linked block's row holds its time and length beside three buttons.
    lists->addWidget(m_scriptScrollView, 1);
    lists->addWidget(m_connectionStatusView);
    lists->addWidget(m_audioBlockScrollView, 1);
    lists->setSpacing(0);
    layout->addLayout(lists, 1);

    auto* controls = new QHBoxLayout;
    auto* minus = makeButton(QStringLiteral("−"), this);
    auto* plus = makeButton(QStringLiteral("+"), this);
    // The sliders work in whole steps of kSliderUnit, so a length in seconds is divided by the
    // unit to get the number of steps. sliderValueFor makes the same conversion for single values.
    m_gapSlider = makeSlider(this, int(kGapSliderMaximum / kSliderUnit), kGapSliderTickMarks);
    m_gapLabel = new QLabel(this);
    m_minimumLengthSlider =
        makeSlider(this, int(kMinimumLengthSliderMaximum / kSliderUnit), kMinimumLengthSliderTickMarks);
    m_minimumLengthLabel = new QLabel(this);
    auto* reconnect = makeButton(tr("Match Again"), this);
    auto* addCharacter = makeButton(tr("Add Character…"), this);
    controls->addWidget(new QLabel(tr("Merge gap:"), this));
    controls->addWidget(minus);
    controls->addWidget(m_gapSlider);
    controls->addWidget(plus);
    controls->addWidget(m_gapLabel);
    controls->addSpacing(12);
    controls->addWidget(new QLabel(tr("Shortest block:"), this));
    controls->addWidget(m_minimumLengthSlider);
    controls->addWidget(m_minimumLengthLabel);
    controls->addStretch(1);
    controls->addWidget(reconnect);
    controls->addWidget(addCharacter);
    layout->addLayout(controls);

    auto* bottom = new QHBoxLayout;
    m_progressField = new QLineEdit(QStringLiteral("0.0%"), this);
    m_progressField->setReadOnly(true);
    m_progressField->setFocusPolicy(Qt::NoFocus);
    m_progressField->setFixedWidth(70);
    m_progressView = new ZNAutoDetectionProgressView(this);
    m_progressView->setFixedHeight(12);
    auto* reset = makeButton(tr("Reset…"), this);
    auto* cancel = makeButton(tr("Close"), this);
    auto* import = makeButton(tr("Import"), this);
    bottom->addWidget(m_progressField);
    bottom->addWidget(m_progressView, 1);
    bottom->addWidget(reset);
    bottom->addWidget(cancel);
    bottom->addWidget(import);
    layout->addLayout(bottom);
    // The controls that passRunningChanged turns off during a pass. The Close button is left out
    // on purpose of this list's use: it stays enabled, so a running pass can still be left.
    m_reviewControls = {
        m_scaleSlider, m_waveFormScrollView,  m_scriptScrollView, m_audioBlockScrollView, minus, plus,
        m_gapSlider,   m_minimumLengthSlider, reconnect,          addCharacter,           reset, import};

    // While the slider moves, each new value goes to the controller and the scale is applied with
    // false; letting go applies it once more with true. Changes made by code under
    // m_syncingControls are ignored.
    connect(m_scaleSlider, &QSlider::valueChanged, this, [this](int value) {
        if (m_syncingControls)
            return;
        m_controller.setOneSecondInPoints(value);
        didChangeScale(false);
    });
    connect(m_scaleSlider, &QSlider::sliderReleased, this, [this] { didChangeScale(true); });
    connect(m_gapSlider, &QSlider::valueChanged, this, [this] {
        if (!m_syncingControls)
            didChangeMergeGap();
    });
    connect(m_minimumLengthSlider, &QSlider::valueChanged, this, [this] {
        if (!m_syncingControls)
            didChangeMinimumLength();
    });
    connect(minus, &QPushButton::clicked, this, [this] { didTapMinusAudioGap(); });
    connect(plus, &QPushButton::clicked, this, [this] { didTapPlusAudioGap(); });
    connect(reconnect, &QPushButton::clicked, this, [this] { didTapReconnect(); });
    connect(addCharacter, &QPushButton::clicked, this, [this] { didTapAddCharacter(); });
    connect(reset, &QPushButton::clicked, this, [this] { m_controller.didTapReset(); });
    // The preview is stopped before the controller hears of the cancel, the same order closeEvent
    // uses.
    connect(cancel, &QPushButton::clicked, this, [this] {
        stopPlayerPreview();
        m_controller.didTapCancel();
    });
    connect(import, &QPushButton::clicked, this, [this] { m_controller.didTapImport(); });

    // Every scroll of either list moves the link lines and brings rows into sight.
    for (QScrollArea* area : {m_scriptScrollView, m_audioBlockScrollView}) {
        // The connection status view is the context object, so the connection ends when that view
        // is destroyed and the lambda cannot run on it afterwards.
        connect(area->verticalScrollBar(), &QScrollBar::valueChanged, m_connectionStatusView, [this] {
            makeVisibleRowContent();
            m_connectionStatusView->update();
        });
        // Events of the list viewports pass through this window's eventFilter first.
        area->viewport()->installEventFilter(this);
    }
    // Scrolling moves the waveform under a pointer that may be standing still, and no mouse move
    // is sent for that. The point is therefore worked out afresh from the global cursor position
    // before repainting.
    connect(m_waveFormScrollView->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        m_waveFormView->lastPoint = m_waveFormView->mapFromGlobal(QCursor::pos());
        m_waveFormView->update();
    });

    // The sliders are already connected here, but both methods raise m_syncingControls, so showing
    // the stored values does not report them back as changes.
    showAudioBlockMergeThreshold(m_controller.audioBlockMergeThreshold());
    showAudioBlockMinimumLength(m_controller.audioBlockMinimumLength());
}

// Rounds to the nearest step instead of cutting off, because the division can land just below a
// whole number. With a unit of 0.1, for example, 0.3 divided by 0.1 gives slightly less than 3;
// rounding yields 3 where truncation would yield 2.
int ZNAutoDetectionImportWindow::sliderValueFor(double seconds) const
{
    return int(std::lround(seconds / kSliderUnit));
}

// An empty completion is replaced by a function that does nothing, so the controller receives
// something it can call in either case.
void ZNAutoDetectionImportWindow::save(std::function<void()> completion)
{
    m_controller.saveAutoDetectionStatus(
        false, completion ? std::move(completion) : [] {});
}

// Gives a time code at time zero in the project's format. Without a document or a project it falls
// back to the default option, so callers get a time code even then.
std::unique_ptr<ZNTimeCode> ZNAutoDetectionImportWindow::makeTimeCode() const
{
    Document* document = m_controller.znDocument();
    ZNProject* project = document ? document->project() : nullptr;
    return ZNTimeCode::timeCodeFromTime(project ? project->timeCodeOption() : ZNTimeCodeOption::defaultTimeCodeOption(),
                                        0);
}

// Counts two bytes to a sample and 16000 samples to a second: 64000 bytes are 32000 samples, or
// 2.0 seconds. The integer division drops an odd last byte, and empty audio gives 0. The figures
// have to change together with the format of the controller's audio data.
double ZNAutoDetectionImportWindow::trackDuration() const
{
    return double(m_controller.audioData().size() / 2) / 16000.0;
}

// The base class handles the event first, and the reaction to activation waits for the next turn
// of the main queue. By then the window may be destroyed or another window may be active, so both
// are checked again. The controller is told when no media file is chosen yet or when there is
// content; a file without content means that loading is under way.
bool ZNAutoDetectionImportWindow::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // A pass whose audio is still loading was started by the start sheet's answer: becoming key
    // again on the way must not start a second one.
    if (event->type() == QEvent::WindowActivate)
        mainQueue().nextTurn([guard = QPointer(this)] {
            if (guard && guard->isActiveWindow() &&
                (!guard->m_controller.mediaFile() || guard->m_controller.hasContent()))
                guard->m_controller.windowDidShow();
        });
    return handled;
}

// The event is accepted in every case, so the controller can react to the closing here but cannot
// refuse it.
void ZNAutoDetectionImportWindow::closeEvent(QCloseEvent* event)
{
    stopPlayerPreview();
    m_controller.windowWillClose();
    event->accept();
}

// The base class goes first; the waveform and both lists are then laid out again for the new size.
void ZNAutoDetectionImportWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutWaveFormView();
    layoutAudioBlockViews();
    layoutScriptNodeViews();
}

// Opens the start sheet unless one still exists. Because a finished sheet is removed with
// deleteLater, m_assetSheet stays set until the event loop has deleted it, and a call before that
// does nothing. Defaults and features fall back to the shared instances when the services supply
// none.
void ZNAutoDetectionImportWindow::presentAssetSelectWindow()
{
    if (m_assetSheet)
        return;
    ZNAutoDetectionMediaLists* lists = m_services.mediaLists;
    Document* document = m_controller.znDocument();
    auto* sheet = new ZNAutoDetectionImportAssetSelectWindowController(
        document, lists, m_services.defaults ? *m_services.defaults : UserDefaults::standard(),
        m_services.features ? *m_services.features : ZNApplicationFeature::sharedInstance(), this);
    m_assetSheet = sheet;
    sheet->setConfigureServices(m_services.configureServices);
    QPointer<ZNAutoDetectionImportWindow> guard(this);
    // This function is stored in the sheet itself, so the sheet must not be deleted directly while
    // it runs; hide takes it off the screen and deleteLater removes it afterwards. The answer is
    // handed over at once, since selection is only a reference, while prepareImport waits for the
    // next turn, after this call has returned.
    sheet->completion = [guard, sheet](const ZNAutoDetectionAssetSelection& selection) {
        sheet->hide();
        sheet->deleteLater();
        if (!guard)
            return;
        guard->m_controller.startSheetDidFinish(selection.mediaFile, selection.scriptNodes,
                                                selection.useCloudRecognition
                                                    ? ZNAutoDetectionImportWindowController::kEngineCloud
                                                    : ZNAutoDetectionImportWindowController::kEngineLocal,
                                                selection.shouldPerformVoiceRecognition, selection.options);
        mainQueue().nextTurn([guard] {
            if (guard)
                guard->m_controller.prepareImport();
        });
    };
    sheet->cancel = [guard, sheet] {
        sheet->hide();
        sheet->deleteLater();
        if (guard)
            guard->m_controller.startSheetDidCancel();
    };
    sheet->open();
}

// Replaces the whole list with the document's characters, sorted by name. A character without a
// name appears as an empty entry, and without a document or context the list becomes empty. Names
// added by offerCharacterName that have no stored character are lost on reloading.
void ZNAutoDetectionImportWindow::loadCharacters()
{
    QStringList names;
    if (Document* document = m_controller.znDocument())
        if (ObjectContext* context = document->managedObjectContext())
            for (ZNCharacter* character : context->fetch<ZNCharacter>({}, {SortDescriptor::by(ZNCharacter::Name)}))
                names << character->name().value_or(QString());
    m_characterController->setStringList(names);
}

void ZNAutoDetectionImportWindow::showAudioBlockMergeThreshold(double seconds)
{
    // The flag has to be up around setValue, which emits valueChanged immediately; otherwise the
    // rounded slider position would be sent back as a new merge gap. The label is made from the
    // exact seconds, so 0.256 reads "0.26 s" whatever step the slider rests on.
    m_syncingControls = true;
    m_gapSlider->setValue(sliderValueFor(seconds));
    m_syncingControls = false;
    m_gapLabel->setText(QString::asprintf("%.2f s", seconds));
}

void ZNAutoDetectionImportWindow::showAudioBlockMinimumLength(double seconds)
{
    m_syncingControls = true;
    m_minimumLengthSlider->setValue(sliderValueFor(seconds));
    m_syncingControls = false;
    m_minimumLengthLabel->setText(QString::asprintf("%.2f s", seconds));
}

// Returns at once; reset runs later, if the user agrees.
void ZNAutoDetectionImportWindow::confirmReset(std::function<void()> reset)
{
    AlertRequest request;
    request.style = AlertRequest::Style::Warning;
    request.title = tr("Resets the AutoSynch Assistant?");
    request.message = tr("This action will delete the current synchronisation work and you will need to start "
                         "again. Do you really want to do this?");
    request.buttons = {tr("OK"), tr("Cancel")};
    AlertService::instance().ask(request, this, [reset = std::move(reset)](AlertResponse response) {
        // The answer is the index into request.buttons, so 0 is OK. Changing the order of the
        // buttons means changing this test as well.
        if (response.button == 0)
            reset();
    });
}

void ZNAutoDetectionImportWindow::passRunningChanged(bool running)
{
    for (QWidget* control : m_reviewControls)
        control->setEnabled(!running);
}

// Returns the window to its state before any result. The preview stops first, then selections,
// rows and lookup tables are emptied, and only then are the content widgets swapped, because
// setWidget deletes the previous widget with its children. The swap can also move a scroll bar,
// which calls makeVisibleRowContent; by then it finds empty lists.
void ZNAutoDetectionImportWindow::clearReview()
{
    stopPlayerPreview();
    m_proposedConnection.reset();
    m_selectedAudioBlockViews.clear();
    m_selectedScriptNodeViews.clear();
    m_audioBlockViews.clear();
    m_scriptNodeViews.clear();
    m_viewOfBlock.clear();
    m_viewOfNode.clear();
    m_scriptScrollView->setWidget(new ZNFlippedView);
    m_audioBlockScrollView->setWidget(new ZNFlippedView);
    m_selectionIndexOfAudioNode = m_indexOfFirstSelectedAudioNodeView = kNoRow;
    m_selectionIndexOfScriptNode = m_indexOfFirstSelectedScriptNodeView = kNoRow;
    m_waveFormView->setAudioBlockDescriptions({});
    m_waveFormView->setWaveformData({});
    m_connectionStatusView->setConnections({});
    updateDetectionProgress();
}

// An open split sheet is deleted at once and its done function is dropped without being called.
// Cancelling does not call done either, so the caller hears back just when a split was confirmed.
void ZNAutoDetectionImportWindow::presentSplitSheet(const QString& text, std::function<void(const QStringList&)> done)
{
    delete m_scriptSplitSheet.data();
    auto* sheet = new ZNAutoDetectionScriptSplitWindowController(text, this);
    m_scriptSplitSheet = sheet;
    sheet->completion = [sheet, done = std::move(done)](const QStringList& scripts) {
        sheet->hide();
        sheet->deleteLater();
        done(scripts);
    };
    sheet->cancel = [sheet] {
        sheet->hide();
        sheet->deleteLater();
    };
    sheet->open();
}

// Adds a name to the end of the list of suggestions without creating a ZNCharacter. Empty names
// and exact duplicates are skipped; the comparison respects case, so "Anna" offered twice gives
// one row, while "anna" gives another. Inserting a single row leaves the existing rows in place,
// which setting the whole list again would reset.
void ZNAutoDetectionImportWindow::offerCharacterName(const QString& name)
{
    if (name.isEmpty() || m_characterController->stringList().contains(name))
        return;
    const int row = m_characterController->rowCount();
    m_characterController->insertRows(row, 1);
    m_characterController->setData(m_characterController->index(row), name);
}

// A sheet left from an earlier click is deleted first, so there is at most one. The new name goes
// through offerCharacterName, which filters out empty and repeated names, and the sheet closes
// whether or not a row was added.
void ZNAutoDetectionImportWindow::didTapAddCharacter()
{
    delete m_characterSheet.data();
    auto* sheet = new ZNAutoDetectionNewCharacterWindowController(this);
    m_characterSheet = sheet;
    QPointer<ZNAutoDetectionImportWindow> guard(this);
    sheet->completion = [guard, sheet](const QString& name) {
        if (guard)
            guard->offerCharacterName(name);
        sheet->hide();
        sheet->deleteLater();
    };
    sheet->cancel = [sheet] {
        sheet->hide();
        sheet->deleteLater();
    };
    sheet->open();
}

} // namespace zn
