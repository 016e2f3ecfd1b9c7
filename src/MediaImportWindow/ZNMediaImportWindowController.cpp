/*
 * Takes a media file from path to decoded waveforms in a modal sheet. startLoadingMedia() loads
 * the asset's keys, addRows() builds the rows and loads theirs, and once all are ready a click or
 * the autostart timer leads through startImport() to startDecoding(), which gives each ticked row
 * an extractor on the global thread pool. Completion, failure and cancelling meet in
 * finishImport(), which marks the end and leaves endSheet() to hide the window and report the
 * return code. Asynchronous answers compare m_session and m_ending before they act. Call
 * beginSheet() before startLoadingMedia(), because it cancels a pending end.
 */
#include "MediaImportWindow/ZNMediaImportWindowController.h"

#include "Document/Document.h"
#include "Document/DocumentLog.h"
#include "MediaImportWindow/ZNAudioTrackExtractor.h"
#include "MediaImportWindow/ZNMediaAsset.h"
#include "MediaImportWindow/ZNMediaTrack.h"
#include "Models/ZNMediaFile.h"
#include "Platform/AlertService.h"
#include "Platform/Media/MediaAsset.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QThreadPool>
#include <QVBoxLayout>

namespace zn {

namespace {

// Posted by the document controller when a document must close with its sheets.
constexpr const char* kSheetShouldForceToCloseNotification = "kZNSheetShouldForceToCloseNotification";

// Both values must be loaded before rows can be made: the track list supplies the rows, and the
// duration is handed to each of them.
const QString kDurationKey = QStringLiteral("duration");
const QString kTracksKey = QStringLiteral("tracks");

// Escape and the window's close button cancel the import instead of only hiding the sheet.
class ImportDialog : public QDialog {
public:
    ImportDialog(std::function<void()> onReject) : m_onReject(std::move(onReject)) { }
    // QDialog::reject() is deliberately not called, so the window stays visible until endSheet()
    // hides it. QDialog routes closing a visible window through reject() as well, and ignores the
    // close event if the dialog is still visible afterwards.
    void reject() override { m_onReject(); }

private:
    std::function<void()> m_onReject;
};

} // namespace

// The rows of the track table: a tick for audio tracks, the name, the format and the length.
// Named apart from the project settings' track table: two classes of one name in one program
// share their inline functions, and the window then counted the other table's rows.
class ZNMediaImportTrackTableModel : public QAbstractTableModel {
public:
    // ColumnCount must stay last: its value, 4 here, is what columnCount() returns and what
    // refresh() uses to find the last column.
    enum Column { Import, Name, Format, Duration, ColumnCount };

    // The model keeps the pointer and copies nothing, so the vector must outlive its use here. To
    // replace the contents, pass null first, change the vector, then pass it again; otherwise the
    // view could hold indexes to rows that are gone.
    void setTracks(const std::vector<std::shared_ptr<ZNMediaTrack>>* tracks)
    {
        beginResetModel();
        m_tracks = tracks;
        endResetModel();
    }
    // Repaints the whole table without a reset. With three rows the range is (0,0) to (2,3); an
    // empty table is skipped because it has no last row to name.
    void refresh()
    {
        if (rowCount() > 0)
            emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
    }
    // The refresh makes the view draw the rows again with the new flags.
    void setEditable(bool editable)
    {
        m_editable = editable;
        refresh();
    }

    // A flat table: a valid parent is a cell and has no children. While no vector is attached the
    // count is zero, which is what views see during a replacement.
    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() || !m_tracks ? 0 : static_cast<int>(m_tracks->size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : ColumnCount; }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        switch (section) {
        case Import:
            return tr("Import");
        case Name:
            return tr("Track");
        case Format:
            return tr("Format");
        case Duration:
            return tr("Duration");
        default:
            return {};
        }
    }

    // The order of the role checks matters: the tooltip serves all columns, and the tick must be
    // answered before roles other than DisplayRole are turned away. Video rows return no check
    // state, so they show no box.
    QVariant data(const QModelIndex& index, int role) const override
    {
        const ZNMediaTrack* row = rowAt(index);
        if (!row)
            return {};
        if (role == Qt::ToolTipRole)
            return row->detailedFormatDescription();
        if (index.column() == Import && role == Qt::CheckStateRole && row->isAudioTrack())
            return row->shouldImport() ? Qt::Checked : Qt::Unchecked;
        if (role != Qt::DisplayRole)
            return {};
        switch (index.column()) {
        case Name:
            return row->name();
        case Format:
            return row->formatDescription();
        case Duration:
            return row->isReady() ? ZNMediaTrack::stringFromTime(row->duration()) : QString();
        // The tick column also shows a percentage, but not before the row's extractor has ended:
        // 100% after success, or how far it got after a failure, so a progress of 0.456 reads 46%.
        case Import:
            return row->isAudioTrack() && row->shouldImport() && row->completed()
                       ? QString::number(qRound(row->progress() * 100)) + QLatin1Char('%')
                       : QVariant();
        default:
            return {};
        }
    }

    // The view toggles a box only if the cell is user-checkable, so leaving the flag out freezes
    // the ticks while decoding runs.
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        Qt::ItemFlags f = QAbstractTableModel::flags(index);
        const ZNMediaTrack* row = rowAt(index);
        if (row && index.column() == Import && row->isAudioTrack() && m_editable)
            f |= Qt::ItemIsUserCheckable;
        return f;
    }

    // Repeats the conditions of flags(), since setData() can be called without going through the
    // view. A value other than Qt::Checked, including a partial check, unticks the row.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        ZNMediaTrack* row = rowAt(index);
        if (!row || role != Qt::CheckStateRole || !row->isAudioTrack() || !m_editable)
            return false;
        row->setShouldImport(value.toInt() == Qt::Checked);
        emit dataChanged(index, index);
        return true;
    }

private:
    // Gives null for a detached vector, an invalid index or a row past the end, so callers need
    // one check. The pointer is borrowed from the vector's shared_ptr and is meant for immediate
    // use.
    ZNMediaTrack* rowAt(const QModelIndex& index) const
    {
        if (!m_tracks || !index.isValid() || index.row() >= static_cast<int>(m_tracks->size()))
            return nullptr;
        return (*m_tracks)[static_cast<size_t>(index.row())].get();
    }

    // Not owned; points at the controller's m_tracks, or is null while that vector is being
    // changed.
    const std::vector<std::shared_ptr<ZNMediaTrack>>* m_tracks = nullptr;
    bool m_editable = true;
};

ZNMediaImportWindowController::ZNMediaImportWindowController(QObject* parent) : QObject(parent)
{
    buildWindow();
}

// A pool task holds its own reference to its extractor and can outlive this object, so the
// extractors are told to stop here instead of being waited for.
ZNMediaImportWindowController::~ZNMediaImportWindowController()
{
    for (const auto& extractor : m_extractors)
        extractor->setCancelled(true);
    if (m_asset && m_asset->asset())
        m_asset->asset()->cancelLoading();
    // The window may already have been deleted with its parent; the QPointer is then null and the
    // delete does nothing. Otherwise it has to go now, because its reject callback captures this.
    delete m_window.data();
}

// Runs from the constructor and again from beginSheet() when the window was deleted along with its
// parent. The old child widgets died with that window, so the pointers to the table, bar and
// button are set anew.
void ZNMediaImportWindowController::buildWindow()
{
    auto* dialog = new ImportDialog([this] { cancelImport(); });
    m_window = dialog;
    m_window->setObjectName(QStringLiteral("ZNMediaImportWindowController"));
    m_window->setWindowTitle(tr("Import Media"));
    m_window->resize(720, 520);

    auto* layout = new QVBoxLayout(m_window);
    // The placeholder label is used in both fallback cases: no factory installed, or a preview
    // that has no widget.
    if (const PreviewFactory factory = part(kZNMediaImportPreviewFactory))
        m_preview = factory();
    if (m_preview && m_preview->widget()) {
        m_preview->widget()->setMinimumHeight(240);
        layout->addWidget(m_preview->widget(), 3);
    } else {
        m_previewPlaceholder = new QLabel(m_window);
        m_previewPlaceholder->setObjectName(QStringLiteral("previewPlaceholder"));
        m_previewPlaceholder->setAlignment(Qt::AlignCenter);
        m_previewPlaceholder->setMinimumHeight(160);
        m_previewPlaceholder->setFrameShape(QFrame::StyledPanel);
        layout->addWidget(m_previewPlaceholder, 2);
    }

    // The model is a child of the controller, not of the window, so it survives the window's
    // deletion and must be removed before a new one is made. On the first build the pointer is
    // null.
    delete m_trackModel;
    m_trackModel = new ZNMediaImportTrackTableModel;
    m_trackModel->setParent(this);
    m_trackModel->setTracks(&m_tracks);
    m_trackTableView = new QTableView(m_window);
    m_trackTableView->setObjectName(QStringLiteral("trackTableView"));
    m_trackTableView->setModel(m_trackModel);
    m_trackTableView->setSelectionMode(QAbstractItemView::NoSelection);
    m_trackTableView->verticalHeader()->hide();
    // Resize modes for single sections need the sections to exist, so these calls have to follow
    // setModel().
    m_trackTableView->horizontalHeader()->setSectionResizeMode(ZNMediaImportTrackTableModel::Name,
                                                               QHeaderView::Stretch);
    m_trackTableView->horizontalHeader()->setSectionResizeMode(ZNMediaImportTrackTableModel::Format,
                                                               QHeaderView::ResizeToContents);
    layout->addWidget(m_trackTableView, 2);

    m_progressBar = new QProgressBar(m_window);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    // A full bar is 1000, so one step is a tenth of a percent. During loading the range is 0 to 0
    // instead, which Qt shows as a busy indicator.
    m_progressBar->setRange(0, 1000);
    m_progressBar->setTextVisible(false);
    layout->addWidget(m_progressBar);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(tr("Cancel"), m_window);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(cancel, &QPushButton::clicked, this, [this] { cancelImport(); });
    m_importButton = new QPushButton(tr("Import"), m_window);
    m_importButton->setObjectName(QStringLiteral("importButton"));
    m_importButton->setDefault(true);
    connect(m_importButton, &QPushButton::clicked, this, [this] { startImport(); });
    buttons->addWidget(cancel);
    buttons->addWidget(m_importButton);
    layout->addLayout(buttons);
}

// Replacing the observer first ends the observation of the previous document, so its closing no
// longer affects this sheet, even when the new document is null.
void ZNMediaImportWindowController::setZnDocument(Document* document)
{
    m_document = document;
    m_forceCloseObserver = {};
    if (!document)
        return;
    QPointer<ZNMediaImportWindowController> self(this);
    m_forceCloseObserver = ScopedObserver(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kSheetShouldForceToCloseNotification), document->notificationObject(),
        [self](const Notification&) {
            // A hidden sheet has already ended or was not begun, so there is nothing to cancel and
            // no handler to run.
            if (!self || !self->m_window || !self->m_window->isVisible())
                return;
            self->cancelImport();
            // The document is closing now: no grace period.
            self->endSheet();
        }));
}

// Leaves results and messages of an earlier load alone; startLoadingMedia() clears those. The
// pending end call is cancelled because it would otherwise close the newly shown sheet.
void ZNMediaImportWindowController::beginSheet(EndHandler onEnd)
{
    if (!m_window)
        buildWindow();
    m_onEnd = std::move(onEnd);
    m_ending = false;
    m_endCall.cancel();
    if (m_parentWindow) {
        // setParent() with window flags hides the widget, so show() must come after it. From here
        // on the parent window owns the dialog.
        m_window->setParent(m_parentWindow, Qt::Sheet | Qt::Dialog);
        m_window->setWindowModality(Qt::WindowModal);
    } else {
        m_window->setParent(nullptr, Qt::Dialog);
        m_window->setWindowModality(Qt::ApplicationModal);
    }
    m_window->show();
}

// Returns a copy made under the lock, so the caller can keep it while another thread writes a new
// message.
QString ZNMediaImportWindowController::failureMessage() const
{
    std::lock_guard guard(m_messageMutex);
    return m_failureMessage;
}

QString ZNMediaImportWindowController::warningMessage() const
{
    std::lock_guard guard(m_messageMutex);
    return m_warningMessage;
}

// Completion is tested first, so an import with warnings is still Completed. Otherwise the message
// decides: a non-empty one gives Failed (-1000), an empty one Cancelled (0). A failure must
// therefore carry text.
int ZNMediaImportWindowController::returnCode() const
{
    if (isCompleted())
        return Completed;
    return failureMessage().isEmpty() ? Cancelled : Failed;
}

QString ZNMediaImportWindowController::abbreviatedPath() const
{
    return ZNMediaFile::abbreviatingWithTildeInPath(m_mediaURL);
}

// The message is stored before the end is started because returnCode() tells a failure from a
// cancel by it. The inner block releases the mutex before finishImport() runs.
void ZNMediaImportWindowController::fail(const QString& message)
{
    {
        std::lock_guard guard(m_messageMutex);
        m_failureMessage = message;
    }
    finishImport();
}

void ZNMediaImportWindowController::startLoadingMedia()
{
    // Raising the session number first turns callbacks still under way from an earlier load into
    // strangers: with session 2 current, an answer that captured 1 is dropped.
    const quint64 session = ++m_session;
    m_ending = false;
    m_noTrackAlertShown = false;
    m_autostart.cancel();
    m_endCall.cancel();
    for (const auto& extractor : m_extractors)
        extractor->setCancelled(true);
    m_extractors.clear();
    m_asset.reset();
    // The model is detached while the rows are cleared, so the view does not read a vector that is
    // changing.
    m_trackModel->setTracks(nullptr);
    m_tracks.clear();
    m_trackModel->setTracks(&m_tracks);
    m_trackModel->setEditable(true);
    {
        std::lock_guard guard(m_messageMutex);
        m_failureMessage.clear();
        m_warningMessage.clear();
    }
    m_duration = 0.0;
    m_cancelled.store(false);
    m_completed.store(false);
    // The button stays disabled until checkReadiness() finds all rows ready.
    m_importButton->setEnabled(false);
    m_progressBar->setRange(0, 0);

    if (m_preview)
        m_preview->setMediaPath(m_mediaURL);
    if (m_previewPlaceholder)
        m_previewPlaceholder->setText(QFileInfo(m_mediaURL).fileName());

    std::shared_ptr<MediaAsset> asset = MediaAsset::assetWithPath(m_mediaURL);
    m_asset = std::make_shared<ZNMediaAsset>(asset);
    const QStringList keys{kDurationKey, kTracksKey};
    m_asset->setKeysToLoad(keys);
    // The callback can arrive after the controller is gone; the QPointer is null then.
    QPointer<ZNMediaImportWindowController> self(this);
    m_assetImporter.startLoadValueForKeys(
        keys, asset,
        [self, session](const std::shared_ptr<MediaAsset>&, bool success, const QString& key, const ZNError&) {
            if (self)
                self->assetKeyLoaded(session, success, key);
        });
}

// Runs once per asset key. If both keys fail, the first failure sets m_ending through fail(), and
// the second one returns at the guard below.
void ZNMediaImportWindowController::assetKeyLoaded(quint64 session, bool success, const QString& key)
{
    if (session != m_session || m_ending || !m_asset)
        return;
    if (!success) {
        // The file could not be opened as media at all: both keys fail; one message is enough.
        ZNError error;
        // The error is read back from the asset for this key, so that a file that cannot be opened
        // gets a message with its path and other failures the general one.
        const MediaKeyStatus status = m_asset->asset()->statusOfValueForKey(key, &error);
        if (status == MediaKeyStatus::Failed && error.domain == QLatin1String(kMediaErrorDomain) &&
            error.code == static_cast<int>(MediaErrorCode::CannotOpen))
            fail(tr("Failed to load media from %1").arg(abbreviatedPath()));
        else
            fail(tr("Failed to load media metadata."));
        return;
    }
    m_asset->valueWithKeyLoaded(key);
    if (m_asset->allValuesReady())
        continueWithLoadedAsset(session);
}

// Reached once both asset keys are ready. A playable asset goes straight on to addRows();
// otherwise the user decides, and the rows wait for the answer.
void ZNMediaImportWindowController::continueWithLoadedAsset(quint64 session)
{
    const std::shared_ptr<MediaAsset>& asset = m_asset->asset();
    const bool readable = true; // the streams were read, else the keys had failed
    const bool playable = asset->isPlayable();
    qCInfo(lcDocument).noquote()
        << QStringLiteral("%1 Readable = %2, Playable = %3").arg(asset->path()).arg(int(readable)).arg(int(playable));
    if (!playable) {
        AlertRequest request;
        request.title = tr("The media may not be playable");
        request.message = tr("You can try to import the media file, but your system may not play it correctly.\n"
                             "Do you want to open it anyway?");
        request.buttons = {tr("Open"), tr("Cancel")};
        QPointer<ZNMediaImportWindowController> self(this);
        AlertService::instance().ask(request, nullptr, [self, session](AlertResponse response) {
            // The sheet may have been cancelled, or another load started, while the question was
            // open; an answer to the old question must then not add rows.
            if (!self || session != self->m_session || self->m_ending)
                return;
            // Button numbers follow request.buttons, so 0 is Open. Declining ends the sheet as
            // Failed with a message, not as Cancelled.
            if (response.button != 0) {
                self->fail(tr("Your system cannot play %1. You may try different codec.").arg(self->abbreviatedPath()));
                return;
            }
            self->addRows();
        });
        return;
    }
    addRows();
}

void ZNMediaImportWindowController::addRows()
{
    const std::shared_ptr<MediaAsset>& asset = m_asset->asset();
    if (asset->hasProtectedContent()) {
        fail(tr("The media at %1 is a DRM protected media. Zarnel2 cannot load it.").arg(abbreviatedPath()));
        return;
    }
    m_duration = asset->duration();
    const quint64 session = m_session;
    QPointer<ZNMediaImportWindowController> self(this);

    std::vector<std::shared_ptr<ZNMediaTrack>> rows;
    // Appends the rows of one type. Track indexes start at 1 for each type, unlike positions in
    // the list: one video and two audio tracks get indexes 1, 1, 2 at positions 0, 1, 2.
    auto makeRows = [&](MediaType type) {
        const bool audio = type == MediaType::Audio;
        const QStringList keys =
            audio ? QStringList{QStringLiteral("formatDescriptions"), QStringLiteral("languageCode"),
                                QStringLiteral("extendedLanguageTag"), QStringLiteral("timeRange")}
                  : QStringList{QStringLiteral("naturalSize"),         QStringLiteral("formatDescriptions"),
                                QStringLiteral("nominalFrameRate"),    QStringLiteral("languageCode"),
                                QStringLiteral("extendedLanguageTag"), QStringLiteral("timeRange")};
        quint64 position = 0;
        for (const MediaAssetTrackPtr& track : asset->tracksWithMediaType(type)) {
            auto row = std::make_shared<ZNMediaTrack>(track);
            row->setTrackIndex(++position);
            row->setAudioTrack(audio);
            row->setName(audio ? tr("Audio") : tr("Media"));
            row->setFormatDescription(tr("Loading..."));
            row->setAssetDuration(m_duration);
            row->setKeysToLoad(keys);
            rows.push_back(row);
        }
    };
    // Video before audio: the position in the list identifies a row in the reload options, which
    // count the video rows first.
    makeRows(MediaType::Video);
    makeRows(MediaType::Audio);
    m_trackModel->setTracks(nullptr);
    m_tracks = rows;
    m_trackModel->setTracks(&m_tracks);

    // The loop walks the local copy, so it stays valid if m_tracks is changed meanwhile. Callbacks
    // hold weak references and so do not keep the rows of an abandoned load alive.
    for (const std::shared_ptr<ZNMediaTrack>& entry : rows) {
        std::weak_ptr<ZNMediaTrack> weakRow = entry;
        m_assetImporter.startLoadValueForKeysFromAssetTrack(
            entry->keysToLoad(), entry->track(),
            [self, session, weakRow](const MediaAssetTrackPtr&, bool success, const QString& key, const ZNError&) {
                std::shared_ptr<ZNMediaTrack> row = weakRow.lock();
                if (!self || !row || session != self->m_session || self->m_ending)
                    return;
                // One failed key on one track ends the whole import; the remaining answers are
                // then stopped by m_ending.
                if (!success) {
                    self->fail(row->isAudioTrack() ? tr("Failed to load audio track data.")
                                                   : tr("Failed to load video track Info."));
                    return;
                }
                row->valueWithKeyLoaded(key);
                // A video row shows what it knows after every key; an audio row once it has all.
                if (!row->isAudioTrack() || row->allValuesReady())
                    row->updateProperties();
                self->m_trackModel->refresh();
                self->checkReadiness();
            });
    }
    // Needed for a file without video or audio tracks: no row callback would come, and the sheet
    // would stay busy with its button disabled.
    checkReadiness();
}

// Called after each row key and once from addRows(). An empty row list counts as ready, so such a
// file can still be imported, after the question in startImport().
void ZNMediaImportWindowController::checkReadiness()
{
    if (!std::all_of(m_tracks.begin(), m_tracks.end(), [](const auto& row) { return row->isReady(); }))
        return;
    m_trackTableView->resizeColumnToContents(ZNMediaImportTrackTableModel::Import);
    m_progressBar->setRange(0, 1000);
    m_progressBar->setValue(0);
    // With autostart the button stays disabled, so that a click does not compete with the timer.
    m_importButton->setEnabled(!m_autostartImport);
    if (!m_autostartImport)
        return;
    const quint64 session = m_session;
    QPointer<ZNMediaImportWindowController> self(this);
    // The flag is cleared inside the deferred turn, so if two turns were queued, the second finds
    // it false and schedules nothing. The timer tests m_ending again because the sheet may end
    // during the 0.3 s.
    mainQueue().nextTurn([self, session] {
        if (!self || session != self->m_session || !self->m_autostartImport)
            return;
        self->m_autostartImport = false;
        self->m_autostart.schedule(0.3, [self, session] {
            if (self && session == self->m_session && !self->m_ending)
                self->startImport();
        });
    });
}

// Entered from the button and from the autostart timer. A non-empty extractor list means decoding
// is already running, so a second start is ignored.
void ZNMediaImportWindowController::startImport()
{
    if (m_ending || !m_extractors.empty())
        return;
    if (std::any_of(m_tracks.begin(), m_tracks.end(), [](const auto& row) { return row->shouldImport(); })) {
        startDecoding();
        return;
    }
    if (m_noTrackAlertShown)
        return;
    // Set before asking, so another start while the question is open does not raise a second one.
    m_noTrackAlertShown = true;
    AlertRequest request;
    request.title = tr("No audio track selected");
    request.message = tr("There is no audio track selected. Zarnel cannot show any waveform of this media. "
                         "Do you want to import the media anyway?");
    request.buttons = {tr("Force import"), tr("Cancel")};
    const quint64 session = m_session;
    QPointer<ZNMediaImportWindowController> self(this);
    AlertService::instance().ask(request, m_window, [self, session](AlertResponse response) {
        if (!self || session != self->m_session || self->m_ending)
            return;
        self->m_noTrackAlertShown = false;
        // Force import goes on with no rows chosen. Otherwise the button is enabled again, which
        // matters after an autostart, where it had stayed disabled; the user can then tick a track
        // and retry.
        if (response.button == 0)
            self->startDecoding();
        else
            self->m_importButton->setEnabled(true);
    });
}

void ZNMediaImportWindowController::startDecoding()
{
    m_importButton->setEnabled(false);
    // Ticks are frozen here because the set of rows to decode is fixed by the loop below.
    m_trackModel->setEditable(false);
    std::vector<std::shared_ptr<ZNMediaTrack>> chosen;
    for (const auto& row : m_tracks) {
        if (row->shouldImport())
            chosen.push_back(row);
    }
    m_progressBar->setRange(0, 1000);
    m_progressBar->setValue(0);
    // A forced import without audio has nothing to decode and is complete at once, with no
    // waveforms. m_completed must be set before finishImport(), which derives m_cancelled from it.
    if (chosen.empty()) {
        m_progressBar->setValue(1000);
        m_completed.store(true);
        finishImport();
        return;
    }
    const quint64 session = m_session;
    QPointer<ZNMediaImportWindowController> self(this);
    // All extractors are registered before the first one starts: the total progress divides by
    // their number, and extractorFinished() scans the list to learn whether it was the last.
    for (const auto& entry : chosen) {
        auto extractor = std::make_shared<ZNAudioTrackExtractor>();
        extractor->setTrack(entry->track());
        extractor->setExtractingTarget(entry);
        std::weak_ptr<ZNMediaTrack> weakRow = entry;
        extractor->setProgressReportBlock([self, session, weakRow](double fraction) {
            std::shared_ptr<ZNMediaTrack> row = weakRow.lock();
            if (!self || !row || session != self->m_session || self->m_ending)
                return;
            row->setProgress(fraction);
            self->updateTotalProgress();
        });
        m_extractors.push_back(extractor);
    }
    for (const auto& extractor : m_extractors) {
        std::weak_ptr<ZNAudioTrackExtractor> weakExtractor = extractor;
        // The task's strong reference keeps the extractor alive while it runs, even after
        // m_extractors is cleared. The completion handler holds a weak one, so that the handler
        // itself does not extend the extractor's life.
        QThreadPool::globalInstance()->start([self, session, extractor, weakExtractor] {
            extractor->startWithcompletionHandler(
                [self, session, weakExtractor](const MediaAssetTrackPtr&, bool success, const ZNError&) {
                    std::shared_ptr<ZNAudioTrackExtractor> ex = weakExtractor.lock();
                    if (!self || !ex || session != self->m_session || self->m_ending)
                        return;
                    std::shared_ptr<ZNMediaTrack> row = ex->extractingTarget().lock();
                    if (!row)
                        return;
                    // The data goes into the row before extractorFinished(), since that call may
                    // complete the import.
                    if (success)
                        row->setWaveformData(ex->waveformData());
                    self->extractorFinished(session, row, success);
                });
        });
    }
}

// Runs once per extractor and goes past the first loop when no target is left unfinished. Failed
// tracks yield warnings, not a failure: if one of two tracks fails, the warning names it and the
// sheet still ends Completed.
void ZNMediaImportWindowController::extractorFinished(quint64, const std::shared_ptr<ZNMediaTrack>& row, bool success)
{
    row->setCompleted(true);
    row->setSuccessfullyImported(success);
    if (success)
        row->setProgress(1.0);
    updateTotalProgress();
    for (const auto& extractor : m_extractors) {
        const std::shared_ptr<ZNMediaTrack> target = extractor->extractingTarget().lock();
        if (target && !target->completed())
            return;
    }
    QString warning;
    for (const auto& extractor : m_extractors) {
        const std::shared_ptr<ZNMediaTrack> target = extractor->extractingTarget().lock();
        if (target && !target->successfullyImported())
            warning += tr("Import %1 failed. \n").arg(target->name());
    }
    {
        std::lock_guard guard(m_messageMutex);
        m_warningMessage = warning;
    }
    // Completion is recorded before finishImport() so the end does not count as a cancel. Clearing
    // the list leaves finishImport() no extractors to stop.
    m_completed.store(true);
    m_extractors.clear();
    m_progressBar->setValue(1000);
    finishImport();
}

// Averages the extractors with equal weight, whatever their length: two rows at 0.5 and 1.0 add
// 0.25 and 0.5, which puts the bar at 750. With no extractors it returns early, leaving the bar
// where it is instead of setting it to 0.
void ZNMediaImportWindowController::updateTotalProgress()
{
    if (m_extractors.empty())
        return;
    double total = 0.0;
    for (const auto& extractor : m_extractors) {
        if (const std::shared_ptr<ZNMediaTrack> row = extractor->extractingTarget().lock())
            total += row->progress() / static_cast<double>(m_extractors.size());
    }
    m_progressBar->setValue(static_cast<int>(std::clamp(total, 0.0, 1.0) * 1000));
    m_trackModel->refresh();
}

// Clears m_completed first because finishImport() computes m_cancelled from it. If an end is
// already pending, the cleared flag still counts, as endSheet() asks for the return code when it
// runs.
void ZNMediaImportWindowController::cancelImport()
{
    m_completed.store(false);
    finishImport();
}

void ZNMediaImportWindowController::finishImport()
{
    // The rest touches widgets and timers, so a call from another thread is posted to the main
    // queue and does nothing if the controller is gone by then.
    if (!MainQueue::isMainThread()) {
        QPointer<ZNMediaImportWindowController> self(this);
        mainQueue().post([self] {
            if (self)
                self->finishImport();
        });
        return;
    }
    if (m_ending)
        return;
    // From here on, asset, row and extractor callbacks are ignored, and further calls return
    // above, so the end is scheduled once.
    m_ending = true;
    m_cancelled.store(!m_completed.load());
    m_autostart.cancel();
    if (m_preview)
        m_preview->pause();
    if (m_asset && m_asset->asset())
        m_asset->asset()->cancelLoading();
    for (const auto& extractor : m_extractors)
        extractor->setCancelled(true);
    m_importButton->setEnabled(false);
    QPointer<ZNMediaImportWindowController> self(this);
    // The sheet stays visible for this half second. beginSheet() or startLoadingMedia() in that
    // time cancels the call.
    m_endCall.schedule(0.5, [self] {
        if (self)
            self->endSheet();
    });
}

// Comes from the timer or directly from the force-close observer; cancelling the timer keeps the
// second route from ending the sheet twice.
void ZNMediaImportWindowController::endSheet()
{
    m_endCall.cancel();
    m_ending = true;
    // A maximum of 0 means the sheet ended during loading; a real range stops the busy indicator.
    if (m_progressBar->maximum() == 0)
        m_progressBar->setRange(0, 1000);
    if (m_window)
        m_window->hide();
    // The handler is taken out of the member before it runs, so it is called once, and it may call
    // beginSheet() with a new one without that being overwritten. It comes last, after the window
    // is hidden.
    if (EndHandler handler = std::exchange(m_onEnd, nullptr))
        handler(returnCode());
}

} // namespace zn
