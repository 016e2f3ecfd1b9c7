/*
 * Builds a panel that lists a project's media files, previews the selected one or the live feed,
 * and edits start offset, frame rate and pull settings. The constructor builds and connects;
 * prepare() then loads the project's values. m_files matches the list rows index for index, and a
 * selection travels through selectedMediaFileChanged to the preview and the rate box. Commands on
 * a file go to ZNMediaFileActions, whose signals bring the list up to date. A typed offset waits
 * for a pause, is parsed, and is then checked against the scenes and the movie, which may end in a
 * question.
 */
#include "ProjectSettingsWindow/ZNMediaManagementViewController.h"

#include "Common/Timecode/ZNFramesPerSecondOption.h"
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Document/detail/DocumentSupport.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectFrameRateChange.h"
#include "Models/ZNScene.h"
#include "Platform/AlertService.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "Platform/ObjectGraph/ZNUndoStep.h"
#include "Platform/UserDefaults.h"
#include "Playback/LiveFeed/ZNLiveFeedManager.h"
#include "Playback/LiveFeed/ZNMediaInputDeviceConfigWindowController.h"
#include "Playback/ZNMediaImportPlayerPreview.h"
#include "PreferencesWindow/SettingsWindowsLog.h"
#include "ProjectSettingsWindow/ZNLiveFeedDeviceNameDisplayView.h"
#include "ProjectSettingsWindow/ZNMediaFileActions.h"
#include "ProjectSettingsWindow/ZNMediaPreviewWatermarkView.h"
#include "ProjectSettingsWindow/ZNProjectSettingsController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace zn {

namespace {

QString filePathOf(const ZNMediaFile* file)
{
    // Without a current URL the stored original path stands in, so previews and messages still
    // have a path to work with.
    const std::optional<QUrl> url = file->currentMediaFileURL();
    return url ? url->toLocalFile() : file->originalPath().value_or(QString());
}

} // namespace

ZNMediaManagementViewController::ZNMediaManagementViewController(ZNProjectSettingsController& controller,
                                                                 QWidget* parent)
    : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("ZNMediaManagementViewController"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("mediaFileList"));
    layout->addWidget(m_list, 1);
    layout->addWidget(makePreviewArea());

    auto* buttons = new QHBoxLayout;
    auto* inUse = new QPushButton(tr("Use"), this);
    inUse->setObjectName(QStringLiteral("inUseButton"));
    inUse->setToolTip(tr("Play this media file in the project"));
    auto* remove = new QPushButton(tr("Remove…"), this);
    remove->setObjectName(QStringLiteral("removeMediaFileButton"));
    buttons->addWidget(inUse);
    buttons->addWidget(remove);
    m_actions = new ZNMediaFileActions(m_controller, this);
    // The import provider must be set before the buttons below are made, because canImport() is
    // asked while they are built.
    m_actions->setMediaImport(m_controller.mediaImport());
    struct Command {
        const char* name;
        const char* title;
        void (ZNMediaManagementViewController::*action)();
        bool imports;
    };
    // Titles are marked for translation in the table and translated when the button is made.
    // Replace is not marked as an import, since its alert also offers to find the moved file,
    // which works without one.
    for (const Command& command :
         {Command{"addMediaFileButton", QT_TR_NOOP("Add…"), &ZNMediaManagementViewController::addNewMediaFile, true},
          Command{"revealMediaFileButton", QT_TR_NOOP("Reveal"),
                  &ZNMediaManagementViewController::revealSelectedMediaFileInFinder, false},
          Command{"replaceMediaFileButton", QT_TR_NOOP("Replace…"),
                  &ZNMediaManagementViewController::startMediaFileRelocateOperation, false},
          Command{"reloadWaveformButton", QT_TR_NOOP("Reload…"), &ZNMediaManagementViewController::reloadWaveform,
                  true}}) {
        auto* button = new QPushButton(tr(command.title), this);
        button->setObjectName(QLatin1String(command.name));
        button->setEnabled(!command.imports || m_actions->canImport());
        connect(button, &QPushButton::clicked, this, command.action);
        buttons->addWidget(button);
    }
    buttons->addStretch();
    layout->addLayout(buttons);
    connect(m_actions, &ZNMediaFileActions::mediaListChanged, this, [this](ZNMediaFile* selected) {
        loadCurrentMediaList();
        // The reload comes first because it rebuilds m_files. A null or vanished file is not
        // found, and the selection made by the reload then stands.
        const auto it = std::find(m_files.begin(), m_files.end(), selected);
        if (it != m_files.end())
            m_list->setCurrentRow(int(it - m_files.begin()));
    });
    connect(m_actions, &ZNMediaFileActions::inUseMediaFileChanged, this,
            &ZNMediaManagementViewController::inUseMediaFileDidChange);
    // The media changed behind the list (an import undone or redone with the sheet's Undo): it
    // shows what the project holds, never a file gone from it.
    m_mediaObserver = ScopedObserver(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kZNDocumentMediaAssetDidChangeNotification), m_controller.notificationSender(),
        [this](const Notification&) {
            // A hidden panel skips the reload; prepare() reads the list in any case.
            if (isVisible())
                loadCurrentMediaList();
        },
        this));
    // Undo and redo change rates and the offset behind the controls: they show what the project has.
    if (UndoManager* undo = undoManager()) {
        // Both notifications are filtered by this project's undo manager, so undoing in another
        // document does not touch these controls.
        for (const char* name : {kUndoManagerDidUndoChangeNotification, kUndoManagerDidRedoChangeNotification})
            m_undoObservers.emplace_back(NotificationCenter::defaultCenter().addObserver(
                QString::fromLatin1(name), undo,
                [this](const Notification&) {
                    // The rate is taken from the selected file, while the offset text is left
                    // alone if the user is in the middle of typing.
                    syncFrameRateChoice(selectedMediaFile());
                    syncStartOffsetControls();
                },
                this));
    }

    auto* form = new QFormLayout;
    auto* offsetRow = new QHBoxLayout;
    m_offset = new QLineEdit(this);
    m_offset->setObjectName(QStringLiteral("startOffsetTextField"));
    m_reset = new QPushButton(this);
    m_reset->setObjectName(QStringLiteral("resetStartOffsetButton"));
    offsetRow->addWidget(m_offset, 1);
    offsetRow->addWidget(m_reset);
    form->addRow(tr("Start offset:"), offsetRow);
    m_frameRate = new QComboBox(this);
    m_frameRate->setObjectName(QStringLiteral("frameratePopUpButton"));
    // Until a file is chosen, the project's rate.
    const ZNProject* shown = m_controller.project();
    // Without a project the third of the possible rates is shown.
    showFrameRate(shown ? shown->framerateOption() : ZNFramesPerSecondOption::possibleFpsOptions().at(2));
    m_frameRate->setEnabled(false);
    form->addRow(tr("Frame rate:"), m_frameRate);
    m_feetFrames = new QCheckBox(tr("Show as feet and frames"), this);
    m_feetFrames->setObjectName(QStringLiteral("asFeetFrameCheckBox"));
    m_pullUp = new QCheckBox(tr("Pull up (0.1% faster)"), this);
    m_pullUp->setObjectName(QStringLiteral("pullUpCheckBox"));
    m_pullDown = new QCheckBox(tr("Pull down (0.1% slower)"), this);
    m_pullDown->setObjectName(QStringLiteral("pullDownCheckBox"));
    form->addRow(m_feetFrames);
    form->addRow(m_pullUp);
    form->addRow(m_pullDown);
    layout->addLayout(form);

    // The list's row signal is turned into the panel's own file signal. loadCurrentMediaList()
    // emits the same one, so both ways reach updateSelectedMediaFile().
    connect(m_list, &QListWidget::currentRowChanged, this,
            [this] { emit selectedMediaFileChanged(selectedMediaFile()); });
    connect(this, &ZNMediaManagementViewController::selectedMediaFileChanged, this,
            &ZNMediaManagementViewController::updateSelectedMediaFile);
    connect(inUse, &QPushButton::clicked, this, [this] {
        if (m_list->currentRow() < 0)
            noSelectionAlert();
        else
            changeInUseMediaFile(m_list->currentRow());
    });
    connect(remove, &QPushButton::clicked, this, &ZNMediaManagementViewController::removeSelectedMediaFile);
    // textEdited comes from the user's typing and not from setText(), so syncStartOffsetControls()
    // does not start the typing timer.
    connect(m_offset, &QLineEdit::textEdited, this, &ZNMediaManagementViewController::startOffsetTextDidChange);
    connect(m_offset, &QLineEdit::returnPressed, this, &ZNMediaManagementViewController::explicitUpdateStartOffsetTime);
    connect(m_reset, &QPushButton::clicked, this, &ZNMediaManagementViewController::resetStartOffsetTime);
    // toggled also fires on setChecked(), which is why prepare() blocks it while loading values.
    connect(m_feetFrames, &QCheckBox::toggled, this, [this](bool on) {
        if (ZNProject* project = m_controller.project())
            project->setValue(QStringLiteral("masterAsFeetAndFrames"), on);
        syncStartOffsetControls();
    });
    // This signal fires for changes made in code as well, so showFrameRate() blocks it; otherwise
    // showing a file's rate would write it back to the file.
    connect(m_frameRate, &QComboBox::currentIndexChanged, this, &ZNMediaManagementViewController::changeFrameRate);
    connect(m_pullUp, &QCheckBox::toggled, this, [this](bool on) { m_controller.setPullUp(on); });
    connect(m_pullDown, &QCheckBox::toggled, this, [this](bool on) { m_controller.setPullDown(on); });
}

QWidget* ZNMediaManagementViewController::makePreviewArea()
{
    auto* area = new QWidget(this);
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    auto* switches = new QHBoxLayout;
    m_liveFeedBox = new QCheckBox(tr("Use the live feed instead of the media"), area);
    m_liveFeedBox->setObjectName(QStringLiteral("liveFeedCheckBox"));
    auto* configure = new QPushButton(tr("Live Feed Devices…"), area);
    configure->setObjectName(QStringLiteral("liveFeedConfigButton"));
    switches->addWidget(m_liveFeedBox);
    switches->addStretch();
    switches->addWidget(configure);
    column->addLayout(switches);

    // The media preview, the capture preview over it while the live feed is used, its device
    // names and the watermark stacked over one another.
    auto* stack = new QWidget(area);
    stack->setMinimumSize(320, 180);
    auto* layers = new QStackedLayout(stack);
    // In this mode all layers can be visible together, so what is seen depends on their stacking
    // order and on setVisible().
    layers->setStackingMode(QStackedLayout::StackAll);
    m_mediaPreview = std::make_unique<ZNMediaImportPlayerPreview>();
    m_mediaPreview->widget()->setParent(stack);
    layers->addWidget(m_mediaPreview->widget());
    m_capturePreview = new QWidget(stack);
    m_capturePreview->setObjectName(QStringLiteral("capturePreviewView"));
    // A plain widget does not paint its palette background without this, and the media preview
    // would show through the capture layer.
    m_capturePreview->setAutoFillBackground(true);
    QPalette black = m_capturePreview->palette();
    black.setColor(QPalette::Window, Qt::black);
    m_capturePreview->setPalette(black);
    ZNLiveFeedManager* manager = m_controller.liveFeed().manager;
    m_deviceNames = new ZNLiveFeedDeviceNameDisplayView(manager, stack);
    m_watermark = new ZNMediaPreviewWatermarkView(UserDefaults::standard(), m_controller.cloudAccount(), stack);
    layers->addWidget(m_capturePreview);
    layers->addWidget(m_deviceNames);
    layers->addWidget(m_watermark);
    // The last one raised ends on top, so the device names lie over the watermark and the
    // watermark over both previews.
    m_watermark->raise();
    m_deviceNames->raise();
    column->addWidget(stack, 1);

    // isUsing is tested here for being present, not for its answer: the controls need a manager
    // and both callbacks.
    const bool hasFeed = manager && m_controller.liveFeed().isUsing && m_controller.liveFeed().setUsing;
    m_liveFeedBox->setEnabled(hasFeed);
    configure->setEnabled(hasFeed);
    connect(m_liveFeedBox, &QCheckBox::toggled, this, &ZNMediaManagementViewController::liveFeedCheckBoxDidChange);
    connect(configure, &QPushButton::clicked, this, &ZNMediaManagementViewController::showLiveFeedConfigSheet);
    return area;
}

// Brings the controls to the project's present state. It can be called again, as it drops an
// offset still being typed and replaces the earlier observers.
void ZNMediaManagementViewController::prepare()
{
    // Pulling up or down retimes scenes, so the boxes are off, with a tooltip saying why, when no
    // such task can run.
    const bool canPull = m_controller.tasks().canPull();
    for (QCheckBox* box : {m_pullUp, m_pullDown}) {
        box->setEnabled(canPull);
        box->setToolTip(canPull ? QString() : tr("Retiming the scenes comes with the project maintenance commands."));
    }
    ZNProject* project = m_controller.project();
    {
        // Setting the boxes would otherwise fire toggled and send the loaded values back to the
        // controller and the project as if the user had chosen them.
        const QSignalBlocker up(m_pullUp);
        const QSignalBlocker down(m_pullDown);
        const QSignalBlocker feet(m_feetFrames);
        m_pullUp->setChecked(m_controller.pullUp());
        m_pullDown->setChecked(m_controller.pullDown());
        m_feetFrames->setChecked(project && project->masterAsFeetAndFrames());
    }
    // The timer and the flag are cleared before the sync, because syncStartOffsetControls() does
    // not replace text that is marked as changed.
    m_applyOffset.cancel();
    m_startOffsetTextChanged = false;
    syncStartOffsetControls();
    loadCurrentMediaList();

    const ZNProjectSettingsLiveFeed& feed = m_controller.liveFeed();
    {
        const QSignalBlocker block(m_liveFeedBox);
        m_liveFeedBox->setChecked(feed.isUsing && feed.isUsing());
    }
    // The manager is given this panel's holder view; the device observer later compares against it
    // to see whether the preview is still shown here.
    if (feed.manager)
        feed.manager->setCurrentPreviewLayerHolderView(m_capturePreview);
    registerLiveFeedObservers();
    m_watermark->setVisible(shouldShowWatermark());
}

// --- the live feed

void ZNMediaManagementViewController::registerLiveFeedObservers()
{
    // The old observers go first, or a second prepare() would make each notification act twice.
    m_liveFeedObservers.clear();
    NotificationCenter& center = NotificationCenter::defaultCenter();
    m_liveFeedObservers.emplace_back(center.addObserver(
        QString::fromLatin1(kZNStopLiveFeedPreviewNotification), nullptr,
        [this](const Notification&) {
            m_previewUpdate.cancel();
            m_mediaPreview->pause();
        },
        this));
    m_liveFeedObservers.emplace_back(center.addObserver(
        QString::fromLatin1(kZNLiveFeedManagerDeviceConnectionDidChangeNotification), nullptr,
        [this](const Notification&) {
            ZNLiveFeedManager* manager = m_controller.liveFeed().manager;
            // Another view may have become the holder since; its preview is then left alone.
            if (manager && manager->currentPreviewLayerHolderView() == m_capturePreview) {
                manager->reloadDevices();
                updateLiveFeedPreviewView();
            }
        },
        this));
    QPointer<ZNMediaManagementViewController> guard(this);
    // The first live feed update runs a moment after preparing, and the weak pointer covers a
    // panel closed in between.
    m_previewUpdate.schedule(0.1, [guard] {
        if (guard)
            guard->updateLiveFeedPreviewView();
    });
}

void ZNMediaManagementViewController::liveFeedCheckBoxDidChange(bool on)
{
    // The choice is stored first, because updateLiveFeedPreviewView() asks isUsing() again when
    // the timer fires instead of taking the box's state.
    if (m_controller.liveFeed().setUsing)
        m_controller.liveFeed().setUsing(on);
    QPointer<ZNMediaManagementViewController> guard(this);
    m_previewUpdate.schedule(0.2, [guard] {
        if (guard)
            guard->updateLiveFeedPreviewView();
    });
}

// Shows either the live feed layers or the media preview, starts or stops capturing to match, and
// then announces a media change in both cases.
void ZNMediaManagementViewController::updateLiveFeedPreviewView()
{
    const ZNProjectSettingsLiveFeed& feed = m_controller.liveFeed();
    const bool using_ = feed.manager && feed.isUsing && feed.isUsing();
    m_deviceNames->setVisible(using_);
    m_capturePreview->setVisible(using_);
    if (using_) {
        m_mediaPreview->pause(); // the live feed takes over
        // These placeholders are set before the preview starts. The name view replaces them with
        // the selected devices when the session's start notification arrives.
        m_deviceNames->setDeviceNames(tr("No media Input (Use default)"), tr("No audio Input (Use default)"));
        feed.manager->startPreviewing();
    } else {
        m_previewUpdate.cancel();
        if (feed.manager)
            feed.manager->stopPreviewing();
    }
    inUseMediaFileDidChange();
}

void ZNMediaManagementViewController::showLiveFeedConfigSheet()
{
    ZNLiveFeedManager* manager = m_controller.liveFeed().manager;
    if (!manager)
        return;
    // Previewing stops before the device sheet opens.
    manager->stopPreviewing();
    auto* sheet = new ZNMediaInputDeviceConfigWindowController(*manager, window());
    // open() returns at once, so the sheet must delete itself when it is closed.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

void ZNMediaManagementViewController::finishPreviewing()
{
    m_mediaPreview->pause();
    m_previewUpdate.cancel();
    if (ZNLiveFeedManager* manager = m_controller.liveFeed().manager)
        manager->stopPreviewing();
}

bool ZNMediaManagementViewController::shouldShowWatermark() const
{
    ZNProject* project = m_controller.project();
    // A project with a cloud identifier shows the watermark whatever the preference says; for
    // others the preference decides.
    if (project && !project->cloudUUID().value_or(QString()).isEmpty())
        return true;
    return UserDefaults::standard().boolForKey(QStringLiteral("zn_wtmk_show"));
}

void ZNMediaManagementViewController::finishEditing()
{
    // The typing timer may still be running when editing ends, so text not yet applied is applied
    // now.
    if (m_startOffsetTextChanged)
        explicitUpdateStartOffsetTime();
}

// Refreshes the offset field and the reset button's title, which names the time a reset would go
// back to.
void ZNMediaManagementViewController::syncStartOffsetControls()
{
    ZNProject* project = m_controller.project();
    // Text the user is typing is not overwritten; callers that want the project's value shown must
    // clear the flag first.
    if (!m_startOffsetTextChanged)
        m_offset->setText(project ? project->masterStartOffsetTimecode() : QString());
    const QString initial =
        project ? project->timeCodeOption()->timeCodeStringFromTimeInterval(m_controller.initialStartOffsetTime())
                : QString();
    m_reset->setText(tr("Reset to %1").arg(initial));
}

// --- the list

void ZNMediaManagementViewController::loadCurrentMediaList()
{
    ZNProject* project = m_controller.project();
    // The selection is read before m_files is replaced, since the row number has meaning only for
    // the old vector.
    ZNMediaFile* selected = selectedMediaFile();
    m_files = project ? project->mediaFile() : std::vector<ZNMediaFile*>();
    std::erase_if(m_files, [](const ZNMediaFile* file) { return file->isDeleted(); });
    // The rows follow creation dates, and the stable sort keeps files with equal dates in the
    // project's order.
    std::stable_sort(m_files.begin(), m_files.end(), [](const ZNMediaFile* a, const ZNMediaFile* b) {
        return a->createdAt().value_or(QDateTime()) < b->createdAt().value_or(QDateTime());
    });
    {
        // Clearing and filling the list would report passing rows while list and vector do not
        // match, so its signals are held back.
        const QSignalBlocker block(m_list);
        m_list->clear();
        for (const ZNMediaFile* file : m_files) {
            const bool inUse = file->inUse().value_or(false);
            auto* item =
                new QListWidgetItem((inUse ? QStringLiteral("▶ ") : QStringLiteral("   ")) + file->filename(), m_list);
            item->setForeground(file->color());
            item->setToolTip(file->toolTip());
        }
        const auto it = std::find(m_files.begin(), m_files.end(), selected);
        // The former file stays selected at its new row. If it is gone the first row is taken, and
        // an empty list gets -1.
        m_list->setCurrentRow(it != m_files.end() ? int(it - m_files.begin()) : (m_files.empty() ? -1 : 0));
    }
    // Sent by hand because the list's own signal was blocked; the preview and the rate box would
    // otherwise keep the old file.
    emit selectedMediaFileChanged(selectedMediaFile());
}

void ZNMediaManagementViewController::updateSelectedMediaFile(ZNMediaFile* file)
{
    syncFrameRateChoice(file);
    // No row in a non-empty list keeps what is previewed.
    if (!file && !m_files.empty())
        return;
    const QString path = file ? filePathOf(file) : QString();
    // The list is read again often, and the same path must not load the preview afresh each time.
    // With an empty list the path is empty too, and the preview is paused.
    if (path == m_previewingPath)
        return;
    m_previewingPath = path;
    if (path.isEmpty())
        m_mediaPreview->pause();
    else
        m_mediaPreview->setMediaPath(path);
}

void ZNMediaManagementViewController::syncFrameRateChoice(ZNMediaFile* file)
{
    // No row keeps the choice as it stands, enabled or not.
    if (!file)
        return;
    // A file imported without a timecode rate of its own counts at its picture's rate.
    showFrameRate(file->currentFrameRate()
                      ? file->currentFrameRateOption()
                      : ZNFramesPerSecondOption::fpsOptionWithFrameRate(file->frameRate().value_or(0.0f), false));
    m_frameRate->setEnabled(true);
}

// Selects a rate in the box, adding it to the choices when it is not among them. Rates are matched
// by name, and m_frameRates must keep the order of the box, because changeFrameRate() uses the box
// index on it.
void ZNMediaManagementViewController::showFrameRate(const ZNFramesPerSecondOption& rate)
{
    // A rate off the list stays offered once shown: the user who tried another can come back to it.
    QList<ZNFramesPerSecondOption> rates =
        m_frameRates.isEmpty() ? ZNFramesPerSecondOption::possibleFpsOptions() : m_frameRates;
    const auto named = [&rates](const QString& name) {
        const auto it = std::find_if(rates.begin(), rates.end(),
                                     [&name](const ZNFramesPerSecondOption& option) { return option.name() == name; });
        return it == rates.end() ? -1 : int(it - rates.begin());
    };
    // A file whose rate nobody knows shows none.
    if (named(rate.name()) < 0 && rate.frameRate() > 0.0f)
        rates.append(rate);
    const QSignalBlocker block(m_frameRate);
    // The box is filled again only when the choices differ, which includes the first call.
    if (rates != m_frameRates) {
        m_frameRates = rates;
        m_frameRate->clear();
        for (const ZNFramesPerSecondOption& option : m_frameRates)
            m_frameRate->addItem(option.name());
    }
    // An unknown rate is not found and gives -1, which leaves the box without a choice.
    m_frameRate->setCurrentIndex(named(rate.name()));
}

// Gives the selected file the chosen rate. The project follows when that file is in use and its
// own rate differs: with the project at 25, choosing 24 for the file in use changes both, while
// for an unused file the project stays at 25.
void ZNMediaManagementViewController::changeFrameRate(int index)
{
    ZNMediaFile* file = selectedMediaFile();
    if (!file || index < 0 || index >= m_frameRates.size())
        return;
    const ZNFramesPerSecondOption rate = m_frameRates.at(index);
    ZNProject* project = m_controller.project();
    const bool projectFollows = project && file->inUse().value_or(false) && project->framerateOption() != rate;
    // The old values are taken before anything is written, as undoRateChange() may have to put
    // them back by hand.
    RateChange change{file, file->currentFrameRate(), file->dropFrames(),
                      project ? std::optional(project->framerateOption()) : std::nullopt};
    std::optional<ZNProjectFrameRateChange> told;
    // Made from the project before the change, so that whatMoved() is asked afterwards with the
    // old state as its starting point.
    if (projectFollows)
        told.emplace(*project);
    {
        // File and project change inside one step, so a single undo takes both back. The block
        // ends the step before the serial below is read.
        const ZNUndoStep step(m_controller.managedObjectContext(), ZNProjectFrameRateChange::undoActionName());
        file->setCurrentFrameRateOption(rate);
        if (projectFollows)
            project->setTimeCodeOptionWithFramerate(rate.frameRate(), rate.dropFrames());
    }
    // The serial marks the undo state just after this change; undoRateChange() compares it to
    // learn whether anything happened since.
    if (const UndoManager* undo = undoManager())
        change.state = undo->stateSerial();
    syncStartOffsetControls();
    if (told)
        if (std::optional<AlertRequest> request = told->whatMoved())
            tellLabelsMoved(change, std::move(*request));
}

// Lines keep their seconds, on the picture, so a new rate names other frames for them: a user who
// only meant to relabel the movie is told, and can take it back.
void ZNMediaManagementViewController::tellLabelsMoved(const RateChange& change, AlertRequest request)
{
    // The reply is tested for index 1, so the request must arrive with exactly one button for Undo
    // to land there.
    request.buttons << tr("Undo");
    QPointer<ZNMediaManagementViewController> guard(this);
    AlertService::instance().ask(request, window(), [guard, change](AlertResponse response) {
        if (guard && response.button == 1)
            guard->undoRateChange(change);
    });
}

void ZNMediaManagementViewController::undoRateChange(const RateChange& change)
{
    ZNProject* project = m_controller.project();
    if (!project || change.file->isDeleted())
        return;
    // Nothing done since: the alert's Undo is Edit's, and Redo brings the rate back.
    if (UndoManager* undo = undoManager();
        undo && change.state && undo->canUndo() && undo->stateSerial() == *change.state) {
        undo->undo();
        return;
    }
    {
        // Something else was done meanwhile, and a plain undo would take back that instead. The
        // old values are written as a new step of their own, leaving the later work in place.
        const ZNUndoStep step(m_controller.managedObjectContext(), ZNProjectFrameRateChange::undoActionName());
        if (change.fileRate) {
            change.file->setCurrentFrameRateOption(ZNFramesPerSecondOption::fpsOptionWithFrameRate(
                *change.fileRate, change.fileDropFrames.value_or(false)));
        } else {
            // A file that had no rate of its own goes back to having none, rather than getting a
            // made-up one, and its drop-frame flag is restored separately.
            change.file->setCurrentFrameRate(std::nullopt);
            change.file->setDropFrames(change.fileDropFrames);
        }
        if (change.projectRate)
            project->setTimeCodeOptionWithFramerate(change.projectRate->frameRate(), change.projectRate->dropFrames());
    }
    syncStartOffsetControls();
    // Another file may be selected by the time the alert is answered; the box must then keep
    // showing that file's rate.
    if (selectedMediaFile() == change.file)
        syncFrameRateChoice(change.file);
}

UndoManager* ZNMediaManagementViewController::undoManager() const
{
    ObjectContext* context = m_controller.managedObjectContext();
    return context ? context->undoManager() : nullptr;
}

ZNMediaFile* ZNMediaManagementViewController::selectedMediaFile() const
{
    const int row = m_list->currentRow();
    // No selection has row -1, which gives null, as does a row beyond the vector.
    return row >= 0 && row < int(m_files.size()) ? m_files[size_t(row)] : nullptr;
}

void ZNMediaManagementViewController::changeInUseMediaFile(int row)
{
    if (row >= 0 && row < int(m_files.size())) {
        // Choosing the file in use is not recorded for undo. The pause ends with the block, before
        // the list and the listeners are updated.
        detail::UndoRegistrationPause pause(undoManager());
        // The loop visits all files, so the chosen one gains the use and whichever had it loses
        // it.
        for (size_t i = 0; i < m_files.size(); ++i)
            m_files[i]->setInUse(int(i) == row);
    }
    loadCurrentMediaList();
    // The row can be reused after the reload because changing the use does not affect the order by
    // date.
    m_list->setCurrentRow(row);
    inUseMediaFileDidChange();
}

// Tells the document's listeners that the media changed and that overlays must reload. A visible
// panel hears the first notification as well and reads its list again.
void ZNMediaManagementViewController::inUseMediaFileDidChange()
{
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.post(QString::fromLatin1(kZNDocumentMediaAssetDidChangeNotification), m_controller.notificationSender());
    center.post(QString::fromLatin1(kZNVideoOverlayShouldForceReloadNotification), m_controller.notificationSender());
}

void ZNMediaManagementViewController::addNewMediaFile()
{
    m_actions->addNewMediaFile();
}

void ZNMediaManagementViewController::revealSelectedMediaFileInFinder()
{
    if (ZNMediaFile* file = selectedMediaFile())
        m_actions->revealMediaFile(file);
    else
        noSelectionAlert();
}

void ZNMediaManagementViewController::startMediaFileRelocateOperation()
{
    if (ZNMediaFile* file = selectedMediaFile())
        m_actions->doStartMediaFileRelocateOperationFor(file);
    else
        noSelectionAlert();
}

void ZNMediaManagementViewController::reloadWaveform()
{
    if (ZNMediaFile* file = selectedMediaFile())
        m_actions->doReloadMediaFile(file);
    else
        noSelectionAlert();
}

void ZNMediaManagementViewController::noSelectionAlert()
{
    AlertRequest request;
    request.title = tr("No media file selected.");
    request.buttons = {tr("Close")};
    AlertService::instance().ask(request, window(), [](AlertResponse) {});
}

void ZNMediaManagementViewController::removeSelectedMediaFile()
{
    ZNMediaFile* file = selectedMediaFile();
    if (!file) {
        noSelectionAlert();
        return;
    }
    AlertRequest request;
    request.title = tr("Remove media file");
    request.message = tr("Do you really want to remove the media file '%1' at %2? The file is not deleted.")
                          .arg(file->name().value_or(QString()), filePathOf(file));
    request.buttons = {tr("Remove"), tr("Cancel")};
    QPointer<ZNMediaManagementViewController> guard(this);
    AlertService::instance().ask(request, window(), [guard, file](AlertResponse response) {
        // The panel may have closed or the file may have been removed while the question was open,
        // so both are checked before removing.
        if (guard && response.button == 0 && !file->isDeleted())
            guard->doRemoveMediaFile(file);
    });
}

// Removes the file from the project and, if it was in use, first hands the use to a neighbour, all
// without undo registration.
void ZNMediaManagementViewController::doRemoveMediaFile(ZNMediaFile* file)
{
    ObjectContext* context = m_controller.managedObjectContext();
    {
        detail::UndoRegistrationPause pause(undoManager());
        const auto it = std::find(m_files.begin(), m_files.end(), file);
        if (file->inUse().value_or(false) && it != m_files.end()) {
            // The use passes to the file before it, or to the second when the first goes.
            const size_t index = size_t(it - m_files.begin());
            // With files A, B and C, removing B in use passes the use to A, and removing A passes
            // it to B. A single file has no successor, and none is in use afterwards.
            ZNMediaFile* next = index == 0 ? (m_files.size() > 1 ? m_files[1] : nullptr) : m_files[index - 1];
            for (ZNMediaFile* other : m_files) {
                if (other != file)
                    other->setInUse(other == next);
            }
        }
        ZNError error;
        // A failed removal is logged and not shown; the list is read again below and shows what
        // the project really holds.
        if (!context || !context->deleteObject(file, &error))
            qCWarning(lcSettingsWindows).noquote() << "The media file could not be removed:" << error.message;
        // Pending changes are processed before the pause ends, while registration is still off.
        if (context)
            context->processPendingChanges();
    }
    loadCurrentMediaList();
    inUseMediaFileDidChange();
}

// --- the start offset

void ZNMediaManagementViewController::startOffsetTextDidChange()
{
    // From now on syncStartOffsetControls() leaves the text alone and finishEditing() knows there
    // is something to apply.
    m_startOffsetTextChanged = true;
    QPointer<ZNMediaManagementViewController> guard(this);
    m_applyOffset.schedule(kStartOffsetTypingDelay, [guard] {
        if (guard)
            guard->explicitUpdateStartOffsetTime();
    });
}

// Parses the field and stores the offset. It is reached from the Return key, the typing timer and
// finishEditing().
void ZNMediaManagementViewController::explicitUpdateStartOffsetTime()
{
    // Return can come before the timer fires, and the same text must not be applied a second time.
    m_applyOffset.cancel();
    ZNProject* project = m_controller.project();
    if (!project)
        return;
    const QString text = m_offset->text();
    const Expected<double> parsed = project->timeCodeOption()->timeCodeStringToTimeInterval(text);
    // The flag is cleared as well, so finishEditing() does not raise the same alert again for text
    // left uncorrected.
    if (!parsed) {
        // The text stays for the user to correct; the offset keeps its value.
        m_startOffsetTextChanged = false;
        AlertRequest request;
        request.title = tr("Invalid start offset");
        request.message = parsed.error().message;
        AlertService::instance().ask(request, window(), [](AlertResponse) {});
        return;
    }
    project->setMasterStartOffsetTime(*parsed);
    validateStartOffsetTime();
}

// Checks whether the scenes fit the movie at the present offset and returns true when the user was
// asked. The answer comes later through the callback, so on true nothing has been shifted yet.
bool ZNMediaManagementViewController::validateStartOffsetTime()
{
    m_applyOffset.cancel();
    m_startOffsetTextChanged = false;
    ZNProject* project = m_controller.project();
    if (!project)
        return false;
    // Without scenes nothing can lie outside the movie, so the offset is accepted at once.
    if (project->allScenes().empty()) {
        m_controller.updateStartTimeOffsetValues();
        syncStartOffsetControls();
        return false;
    }
    const double offset = project->masterStartOffsetTime();
    const double first = m_controller.firstSceneStartTime();
    const QString firstText = project->timeCodeOption()->timeCodeStringFromTimeInterval(first);
    // The movie's end on the project's time, when the movie in use tells its length.
    std::optional<double> movieEnd;
    if (const ZNMediaFile* movie = project->currentMediaFile(); movie && movie->duration().value_or(0.0) > 0.0)
        movieEnd = offset + *movie->duration();
    // The latest end is searched over all scenes, so the result does not depend on their order.
    double last = first;
    for (const ZNScene* scene : project->allScenes())
        last = std::max(last, scene->end());
    // With the offset at 12 and the first scene at 10, lines start before the movie. With the
    // offset at 10 and a movie of 60 seconds, the end is 70, and a last scene ending at 75 runs
    // past it. An unknown length rules out the second case.
    const bool beforeTheMovie = offset > first;
    const bool afterTheMovie = !beforeTheMovie && movieEnd && last > *movieEnd;
    if (!beforeTheMovie && !afterTheMovie) {
        // Every line lies inside the movie: nothing to shift, and the offset stays as typed.
        if (offset != first)
            m_controller.updateStartTimeOffsetValues();
        syncStartOffsetControls();
        return false;
    }
    // The answer may come after the settings closed (text applied on closing): it works on the
    // project through the settings controller, which lives with the document.
    AlertRequest request;
    QPointer<ZNProjectSettingsController> controller(&m_controller);
    std::function<void(int)> choose;
    if (beforeTheMovie) {
        // Offset 12 and first scene 10 give 2 seconds, which moves the scenes later until the
        // first one meets the movie's start.
        const double delta = offset - first;
        request.title = tr("Some lines could be outside of the set offset time");
        request.message = tr("The first scene starts from %1. This may cause some lines to go out of the bounds. "
                             "Please choose an option?")
                              .arg(firstText);
        request.buttons = {tr("Shift all scenes by %1s").arg(delta, 0, 'f', 3),
                           tr("Use scene start time (%1)").arg(firstText)};
        choose = [controller, offset](int button) {
            ZNProject* current = controller->project();
            // The shift is worked out again from the first scene's start at the time of the
            // answer, so scenes moved meanwhile still end up starting at the offset.
            if (button == 0)
                current->shiftAllScenesWithOffset(offset - controller->firstSceneStartTime());
            else
                current->setMasterStartOffsetTime(controller->firstSceneStartTime());
        };
    } else {
        // Shifted by what runs past the movie's end, and no further than the start allows.
        const double delta = std::max(*movieEnd - last, offset - first);
        const QString text = project->masterStartOffsetTimecode();
        request.title = tr("Start time offset options");
        request.message = tr("The last scene ends at %1, after the end of the movie at %2. Some lines are out of "
                             "the bounds. Please choose an option?")
                              .arg(project->timeCodeOption()->timeCodeStringFromTimeInterval(last),
                                   project->timeCodeOption()->timeCodeStringFromTimeInterval(*movieEnd));
        request.buttons = {tr("Shift all the scenes %1s").arg(delta, 0, 'f', 3), tr("Use %1").arg(text)};
        // Unlike the other case, this shift keeps the amount shown on the button. The second
        // button leaves both scenes and offset as they are.
        choose = [controller, delta](int button) {
            if (button == 0)
                controller->project()->shiftAllScenesWithOffset(delta);
        };
    }
    QPointer<ZNMediaManagementViewController> guard(this);
    AlertService::instance().ask(request, isVisible() ? window() : nullptr,
                                 [guard, controller, choose](AlertResponse response) {
                                     // This check must stay ahead of choose(), which uses the
                                     // controller and its project without looking again.
                                     if (!controller || !controller->project())
                                         return;
                                     choose(response.button);
                                     // The controller's offset values are brought up to date after
                                     // either answer, even when the offset itself was kept.
                                     controller->updateStartTimeOffsetValues();
                                     // The controls are refreshed only if the panel still exists;
                                     // the change to the project does not depend on it.
                                     if (guard)
                                         guard->syncStartOffsetControls();
                                 });
    return true;
}

void ZNMediaManagementViewController::resetStartOffsetTime()
{
    if (ZNProject* project = m_controller.project())
        project->setMasterStartOffsetTime(m_controller.initialStartOffsetTime());
    syncStartOffsetControls();
    // The check also cancels typed text still waiting for its timer, so it cannot overwrite the
    // value just reset.
    validateStartOffsetTime();
}

} // namespace zn
