/*
 * Runs an import session from choosing a file to storing its tracks in the document's object
 * graph. The open panel, or a caller with a path, leads to a sheet that loads the media; its
 * return code reaches sheetEnded, which stores the rows, compares frame rates and reports to the
 * completion. m_mediaFile steers the storing: if set, that file is replaced, otherwise one is
 * added, and the new file is left there afterwards. Window, auto-start flag and options have to be
 * set before the sheet opens.
 */
#include "MediaImportWindow/ZNMediaImportController.h"

#include "Common/Timecode/ZNExactFrameRate.h"
#include "Common/Utilities/ZNURLHelper.h"
#include "Document/Document.h"
#include "Document/DocumentLog.h"
#include "Document/ZNDocumentSheets.h"
#include "MediaImportWindow/ZNAudioTrackExtractor.h"
#include "MediaImportWindow/ZNMediaImportWindowController.h"
#include "MediaImportWindow/ZNMediaTrack.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectFrameRateChange.h"
#include "Models/ZNWaveFormData.h"
#include "Platform/AlertService.h"
#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/UndoManager.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace zn {

namespace {

constexpr float kDefaultFrameRate = 25.0f;
constexpr double kSilentPlaceholderMinimumDuration = 60.0;

void postWithDocument(const char* name, const Document* document, const QVariantMap& userInfo = {})
{
    NotificationCenter::defaultCenter().post(QString::fromLatin1(name),
                                             document ? document->notificationObject() : nullptr, userInfo);
}

std::optional<QString> nonEmpty(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// What an import tells the windows once the media is stored; "imported" shows a movie's picture.
void announceMediaChange(const Document* document, bool imported)
{
    postWithDocument(kZNDocumentMediaAssetDidChangeNotification, document,
                     imported ? QVariantMap{{QStringLiteral("imported"), true}} : QVariantMap{});
    postWithDocument(kZNRefreshUserInterfaceNotification, document, QVariantMap{});
    postWithDocument(kZNVideoOverlayShouldForceReloadNotification, document);
}

// Undoing or redoing the import announces the media again. On the next turn: the step's other
// actions have all run by then, and no window reloading in answer adds to the step being recorded.
void registerAnnouncement(UndoManager* undo, ObjectContext* context, QPointer<Document> document)
{
    undo->registerUndo(
        [undo, context, document] {
            // isRedoing is read now, in the capture, because the step will be over when the queued
            // block runs.
            mainQueue().nextTurn([document, redone = undo->isRedoing()] {
                if (!document || !document->managedObjectContext())
                    return;
                document->managedObjectContext()->processPendingChanges();
                announceMediaChange(document, redone);
            });
            // Registering again while the step runs gives the opposite step its own announcement,
            // so undo and redo can go on alternating.
            registerAnnouncement(undo, context, document);
        },
        context);
}

} // namespace

ZNMediaImportController::ZNMediaImportController(Document* document, QObject* parent)
    : QObject(parent), m_document(document)
{
}

ZNMediaImportController::~ZNMediaImportController() = default;

void ZNMediaImportController::startImportSessionWithCompletionBlock(CompletionBlock completion)
{
    m_completion = std::move(completion);
    startImportSession();
}

void ZNMediaImportController::showMediaImportSheetWithURL(const QString& path, CompletionBlock completion)
{
    m_completion = std::move(completion);
    showMediaImportSheetWithURL(path);
}

void ZNMediaImportController::complete(bool success)
{
    // Works on a copy, so a completion that starts another session and replaces m_completion does
    // not destroy the function it is running in.
    if (CompletionBlock completion = m_completion)
        completion(success, this);
}

void ZNMediaImportController::startImportSession()
{
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNVideoShouldPauseNotification), this);
    OpenPanelRequest request;
    request.title = tr("Import Media");
    request.nameFilters = {tr("Movies and audio (*.mov *.mp4 *.m4v *.m4a *.mpg *.mpeg *.mkv *.avi *.mxf *.webm "
                              "*.wav *.aif *.aiff *.mp3 *.aac *.caf *.flac *.ogg)"),
                           tr("All files (*)")};
    QPointer<ZNMediaImportController> self(this);
    FileDialogService::instance().open(request, m_windowForSheet, [self](const QStringList& paths) {
        if (!self)
            return;
        if (paths.isEmpty() || paths.first().isEmpty()) {
            self->complete(false);
            return;
        }
        const QString path = paths.first();
        // A local file and a confirmed remote one both go on through here; the extra turn lets the
        // panel's or alert's callback return before the sheet opens.
        auto proceed = [self, path] {
            mainQueue().nextTurn([self, path] {
                if (self)
                    self->showMediaImportSheetWithURL(path);
            });
        };
        if (!ZNURLHelper::isPathOnNetworkVolume(path)) {
            proceed();
            return;
        }
        AlertRequest share;
        share.title = tr("This file is located on a remote share folder");
        share.message = tr("Project with remote asset may experience slow playback and seeking performance, "
                           "continue import?");
        share.buttons = {tr("Yes"), tr("No")};
        AlertService::instance().ask(share, self->m_windowForSheet, [self, proceed](AlertResponse response) {
            if (!self)
                return;
            if (response.button == 0)
                proceed();
            else
                self->complete(false);
        });
    });
}

void ZNMediaImportController::showMediaImportSheetWithURL(const QString& path)
{
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNVideoShouldPauseNotification), this);
    if (m_document)
        m_document->saveSnapshotWithName(QStringLiteral("Before_Import_Media"));
    if (!m_sheet)
        m_sheet = std::make_unique<ZNMediaImportWindowController>();
    m_sheet->setZnDocument(m_document);
    m_sheet->setParentWindow(m_windowForSheet);
    m_sheet->setAutostartImport(m_shouldAutoStart);
    m_sheet->setAutostartOptions(m_autoStartOptions);
    QPointer<ZNMediaImportController> self(this);
    // The end handler is in place before loading starts, so even a load that fails at once reaches
    // sheetEnded.
    m_sheet->beginSheet([self, path](int returnCode) {
        if (self)
            self->sheetEnded(returnCode, path);
    });
    m_sheet->setMediaURL(path);
    m_sheet->startLoadingMedia();
}

void ZNMediaImportController::sheetEnded(int returnCode, const QString& path)
{
    QPointer<Document> document = m_document;
    // Queued for the next turn, after the session's end has been dealt with here. It holds the
    // document and not the controller, which may be gone by then.
    auto showAlert = [document](const QString& title, const QString& text) {
        mainQueue().nextTurn([document, title, text] {
            if (document)
                document->sheets().showAlertMessageInformativeMessage(title, text);
        });
    };
    if (returnCode == ZNMediaImportWindowController::Completed) {
        loadMediaTracks(m_sheet->tracks(), path);
        const QString warning = m_sheet->warningMessage();
        // With a warning the imported tracks stay stored, yet the session reports false and the
        // frame rates are not compared.
        if (!warning.isEmpty()) {
            showAlert(tr("Not All Audio Track Imported..."), warning);
            complete(false);
        } else {
            validateProjectFrameRateAndMediaFileFrameRate(m_mediaFile);
            complete(true);
        }
    } else if (returnCode == ZNMediaImportWindowController::Failed) {
        showAlert(tr("Media Import Failed"), m_sheet->failureMessage());
        complete(false);
    } else {
        complete(false);
    }
    postWithDocument(kZNDocumentMediaAssetDidChangeNotification, m_document);
}

void ZNMediaImportController::loadMediaTracks(const std::vector<std::shared_ptr<ZNMediaTrack>>& rows,
                                              const QString& path)
{
    if (!m_document || !m_document->managedObjectContext()) {
        qCWarning(lcDocument) << "Media import finished without a document; nothing stored";
        return;
    }
    ObjectContext* context = m_document->managedObjectContext();
    UndoManager* undo = context->undoManager();
    if (undo) {
        // Everything up to endUndoGrouping becomes one undo step. A return added in between would
        // leave the group open.
        undo->beginUndoGrouping();
        registerAnnouncement(undo, context, m_document);
    }

    // Read before m_mediaFile is changed at the end: loadTrack looks at the member too, to tell a
    // replacement from an addition.
    ZNMediaFile* replaced = m_mediaFile;
    const std::vector<ZNMediaFile*> existing = context->fetch<ZNMediaFile>();
    // Counted before the insert. Replacing an idle file among three gives false; replacing the
    // sole file gives true even if it was idle. For an addition the value is provisional, as the
    // new file is put in use at the end.
    const size_t n = existing.size();
    // A replacement keeps the in-use state of the file it replaces: replacing the file in use
    // must not leave a project with several files without one in use.
    const bool inUse = replaced ? (replaced->inUse().value_or(false) || n < 2) : n == 0;

    auto* media = context->insert<ZNMediaFile>();
    media->setOriginalPath(ZNMediaFile::abbreviatingWithTildeInPath(path));
    media->setInUse(inUse);
    media->setProject(m_document->project());
    media->mediaAssetURLWithDocument(m_document, false);

    // Options of another type, such as a migration task, clear the filter, so a set from an
    // earlier reload does not limit this import.
    if (const auto* set = std::any_cast<ZNMediaTrackIndexSet>(&m_autoStartOptions))
        m_indexOfTracksToReload = *set;
    else
        m_indexOfTracksToReload.reset();

    // The index is the position among all rows, pictures and skipped ones included; it serves as
    // the reload filter's number and as the waveform's order.
    for (size_t i = 0; i < rows.size(); ++i)
        loadTrack(*rows[i], static_cast<int>(i), media);

    // A file that got no sound receives a silent waveform, so it still has one. A longest row of
    // 42 seconds gives a duration of 60, one of 3600 gives 3600.
    if (media->waveData().empty()) {
        double longest = 0.0;
        for (const auto& row : rows)
            longest = std::max(longest, row->duration());
        auto* silence = context->insert<ZNWaveFormData>();
        silence->setName(QStringLiteral("Empty"));
        silence->setSubTypeDesc(QStringLiteral("Silence"));
        const ZNLanguage* language = ZNLanguage::currentDefaultLanguageInContext(context);
        silence->setLanguageCode(language ? language->code() : std::nullopt);
        silence->setDuration(std::max(kSilentPlaceholderMinimumDuration, longest));
        silence->setOrder(0.0);
        silence->setSamplingRate(8000.0);
        silence->setChannelLayoutName(QStringLiteral("Silence"));
        silence->setNumberOfChannels(0);
        silence->setMediaFile(media);
        if (!replaced)
            silence->setIsDefault(true);
    }
    // Still empty when no picture row has named the file. clip.v2.mov becomes clip.v2; a file
    // called just .mov becomes No Name.
    if (media->name().value_or(QString()).isEmpty()) {
        const QString base = QFileInfo(path).completeBaseName();
        media->setName(base.isEmpty() ? QStringLiteral("No Name") : base);
    }
    // Written as a negated comparison, so NaN gets the default as well as zero and negative rates.
    if (!media->frameRate() || !(*media->frameRate() > 0.0f))
        media->setFrameRate(kDefaultFrameRate);

    if (replaced) {
        ZNError error;
        if (!context->deleteObject(replaced, &error))
            qCWarning(lcDocument).noquote() << "The replaced media file stays:" << error.message;
    } else {
        // An addition takes over as the file in use. The fetch may return the new file as well, so
        // its flag is set after the loop.
        for (ZNMediaFile* other : context->fetch<ZNMediaFile>())
            other->setInUse(false);
        media->setInUse(true);
    }
    if (undo) {
        undo->setActionName(tr("Import Media"));
        undo->endUndoGrouping();
    }
    context->processPendingChanges();
    // From here on another import through this controller replaces this file, unless the caller
    // clears it first as ZNDocumentMediaImport does.
    m_mediaFile = media;
    announceMediaChange(m_document, true);
}

// Stores one row: sound as a waveform of its own, pictures as properties of the media file. True
// means a picture row was stored; a sound row gives false even when its waveform was added.
bool ZNMediaImportController::loadTrack(const ZNMediaTrack& row, int index, ZNMediaFile* mediaFile)
{
    if (row.isAudioTrack()) {
        if (!row.shouldImport() || !row.completed() || row.waveformData().isEmpty())
            return false;
        // An empty set filters nothing. With {0, 2}, a sound row at index 1 is left out.
        if (m_indexOfTracksToReload && !m_indexOfTracksToReload->empty() && !m_indexOfTracksToReload->contains(index))
            return false;
        // Counted before the new waveform is attached, so the first one stored sees 0 and becomes
        // the default of an added file.
        const size_t already = mediaFile->waveData().size();
        auto* wave = mediaFile->context()->insert<ZNWaveFormData>();
        wave->setName(row.name());
        wave->setSubTypeDesc(row.mediaSubTypeDesc());
        wave->setLanguageCode(nonEmpty(row.languageCode()));
        wave->setExtendedLanguageTag(nonEmpty(row.extendedLanguageTag()));
        // The samples run from the first picture (sound that starts later begins with silence,
        // sound from before it is left out): what they span, not the track's own length, maps
        // the waveform's times onto them.
        const AudioOutputSettings decoded = ZNAudioTrackExtractor::defaultOutputSettings();
        // Bytes divided by bytes per second. If the settings were 8000 Hz, one channel and 16
        // bits, 160000 bytes would give 160000 / (8000 * 1 * 2) = 10 seconds.
        wave->setDuration(double(row.waveformData().size()) /
                          (decoded.sampleRate * decoded.numberOfChannels * (decoded.bitDepth / 8)));
        wave->setOrder(static_cast<double>(index));
        wave->setSamplingRate(row.samplingRate());
        wave->setChannelLayoutName(row.channelLayoutName());
        wave->setNumberOfChannels(static_cast<qint64>(row.numberOfChannels()));
        wave->setWaveFormData(row.waveformData()); // shares the decoded bytes, no copy
        wave->setMediaFile(mediaFile);
        if (!m_mediaFile) // a replacement keeps the defaults its caller chooses
            wave->setIsDefault(already == 0);
        return false;
    }
    const QString base = QFileInfo(mediaFile->originalPath().value_or(QString())).completeBaseName();
    // The two-argument arg fills both places in one pass, so a %2 in the file name is not taken
    // for a placeholder. With several picture rows the last one's name stays.
    mediaFile->setName(QStringLiteral("%1 : %2").arg(base, row.name()));
    mediaFile->setSubTypeDesc(row.mediaSubTypeDesc());
    mediaFile->setLanguageCode(nonEmpty(row.languageCode()));
    mediaFile->setExtendedLanguageTag(nonEmpty(row.extendedLanguageTag()));
    mediaFile->setDuration(row.duration());
    mediaFile->setTotalDuration(row.assetDuration());
    mediaFile->setNaturalSize(row.naturalSize());
    mediaFile->setFrameRate(row.frameRate() > 0.0f ? row.frameRate() : kDefaultFrameRate);
    // Drop frame is taken over only where the rate has a drop-frame entry; a custom option means
    // it has none, and the file's option is then left alone.
    if (row.dropFrameTimecode()) {
        const ZNFramesPerSecondOption drop = ZNFramesPerSecondOption::fpsOptionWithFrameRate(
            frameRateOptionForMediaRate(row.frameRate()).frameRate(), true);
        if (!drop.isCustom())
            mediaFile->setCurrentFrameRateOption(drop);
    }
    return true;
}

ZNFramesPerSecondOption ZNMediaImportController::frameRateOptionForMediaRate(float frameRate)
{
    // A movie reports its rate rounded (59.94, 23.98) or as a float a few millionths off: the
    // table of exact rates says which one it runs at, and the option is that rate's entry, or a
    // rate of its own where the list has none (50, 59.94).
    const std::optional<ZNExactFrameRate> exact = znExactFrameRateOf(frameRate);
    if (!exact)
        return ZNFramesPerSecondOption::fpsOptionWithFrameRate(frameRate, false);
    // Exact rates are compared, not floats, so a rounded 23.98 can match an entry holding 23.976.
    // Drop-frame entries are passed over because a rate alone does not tell how frames are
    // labelled.
    for (const ZNFramesPerSecondOption& standard : ZNFramesPerSecondOption::possibleFpsOptions())
        if (!standard.dropFrames() && znExactFrameRateOf(standard.frameRate()) == exact)
            return standard;
    return ZNFramesPerSecondOption::fpsOptionWithFrameRate(float(exact->framesPerSecond()), false);
}

void ZNMediaImportController::validateProjectFrameRateAndMediaFileFrameRate(ZNMediaFile* mediaFile)
{
    ZNProject* project = m_document ? m_document->project() : nullptr;
    // Sound alone has no frame rate: the 25 a file without pictures is stored with is no offer.
    if (!project || !mediaFile || !mediaFile->naturalSizeWidth())
        return;
    const ZNFramesPerSecondOption projectOption = project->framerateOption();
    ZNFramesPerSecondOption mediaOption =
        frameRateOptionForMediaRate(mediaFile->frameRate().value_or(kDefaultFrameRate));
    // The movie's own timecode told drop frame.
    const bool fileCountsDrop = mediaFile->dropFrames().value_or(false) && !mediaOption.isCustom();
    if (fileCountsDrop)
        mediaOption = mediaFile->currentFrameRateOption();

    AlertRequest request;
    request.style = AlertRequest::Style::Critical;
    request.title = tr("Different Frame Rates Detected");
    const std::optional<ZNExactFrameRate> mediaRate = znExactFrameRateOf(mediaOption.frameRate());
    // Without an exact rate there is nothing the project could match, so this alert informs and
    // offers no change.
    if (!mediaRate) {
        request.message = tr("Please note that the media file is using a custom frame rate (%1) and that it will not "
                             "match your project frame rate (%2) exactly. This could cause issues when chasing.")
                              .arg(QString::number(double(mediaOption.frameRate()), 'f', 2),
                                   QString::number(double(projectOption.frameRate()), 'f', 2));
        request.buttons = {tr("Ok")};
        AlertService::instance().ask(request, m_windowForSheet, [](AlertResponse) {});
        return;
    }
    // Drop frame only labels the same frames otherwise: unless the movie's timecode says which, a
    // project counting them either way matches.
    const bool sameRate = znExactFrameRateOf(projectOption.frameRate()) == mediaRate;
    // At equal rates, a movie without drop-frame timecode ends here. A drop-frame movie ends here
    // too if the project counts drop frame, and otherwise leads to the question.
    if (sameRate && (!fileCountsDrop || projectOption.dropFrames() == mediaOption.dropFrames()))
        return;
    // Equal rates would print as the same number, so the option names are shown to tell the two
    // counts apart.
    if (sameRate)
        request.message = tr("The project's timecode (%1) is different from the imported media's timecode (%2). "
                             "Would you like to update the project frame rate to match the media frame rate?")
                              .arg(projectOption.name(), mediaOption.name());
    else
        request.message = tr("The project frame rate (%1) is different from the imported media frame rate (%2). "
                             "Would you like to update the project frame rate to match the media frame rate?")
                              .arg(QString::number(double(projectOption.frameRate()), 'f', 2),
                                   QString::number(double(mediaOption.frameRate()), 'f', 2));
    // The buttons run parallel to choices below: 0 is Yes, 1 is No and has no value, 2 is the
    // drop-frame offer. Both lists have to grow together.
    request.buttons = {tr("Yes"), tr("No")};
    // NTSC rates have a drop-frame count too, which keeps the labels on the clock.
    std::vector<std::optional<ZNFramesPerSecondOption>> choices{mediaOption, std::nullopt};
    const ZNFramesPerSecondOption dropOption =
        ZNFramesPerSecondOption::fpsOptionWithFrameRate(mediaOption.frameRate(), true);
    // 29.97 differs from its ceiling of 30 and can get the third button; 25 equals its own and
    // cannot. If the file counts drop frame, Yes already means that.
    if (!fileCountsDrop && !dropOption.isCustom() && std::ceil(mediaOption.frameRate()) != mediaOption.frameRate()) {
        request.buttons << tr("Yes, as %1").arg(dropOption.name());
        choices.push_back(dropOption);
    }
    QPointer<Document> document = m_document;
    QPointer<QWidget> window = m_windowForSheet;
    // An id and not a pointer, since the file may be deleted, by an undo for instance, while the
    // question is open.
    const ObjectId media = mediaFile->objectId();
    AlertService::instance().ask(request, window, [document, window, media, choices](AlertResponse response) {
        // An index outside the list, such as -1, counts as No.
        const std::optional<ZNFramesPerSecondOption> choice =
            response.button >= 0 && size_t(response.button) < choices.size() ? choices[size_t(response.button)]
                                                                             : std::nullopt;
        if (!choice || !document || !document->project())
            return;
        ZNProjectFrameRateChange::changeAndTell(*document->project(), *choice, window, [&] {
            // The media list shows the file at the rate its project counts.
            auto* file = dynamic_cast<ZNMediaFile*>(document->managedObjectContext()->objectWithId(media));
            if (file && !file->isDeleted())
                file->setCurrentFrameRateOption(*choice);
        });
    });
}

} // namespace zn
