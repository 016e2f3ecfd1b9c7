/*
 * Runs a detection pass from the start sheet to the finished import. The audio is extracted, split
 * into speech blocks, recognised if wished and matched against the script lines; the resulting
 * links are saved, shown for review and at last handed to an import task. The controller's members
 * belong to the main thread, while workers get their own copies and post results back. Each pass
 * carries the value of m_passGeneration or its own Recognition object, and an answer that no
 * longer matches is dropped, which is how cancelPass ends a pass at any stage.
 */
#include "VoiceRecognition/Assistant/ZNAutoDetectionImportWindowController.h"

#include "Common/SpeechBlocks/ZNWaveFormVADAnalyzer.h"
#include "Document/Document.h"
#include "Document/ZNDocumentSheets.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNLineNotifications.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "VoiceRecognition/Assistant/ZNAssistantAudioLoader.h"
#include "VoiceRecognition/Assistant/ZNAutoDetectionImportTask.h"
#include "VoiceRecognition/Assistant/ZNAutoDetectionReviewView.h"
#include "VoiceRecognition/Matching/ZNAutoDetectionConnectionGenerator.h"
#include "VoiceRecognition/Matching/ZNAutoDetectionConntectionGeneratorUsingDamerauLevenshtein.h"
#include "VoiceRecognition/VoiceRecognitionLog.h"
#include "VoiceRecognition/ZNAutoDetectionConnector.h"
#include "VoiceRecognition/ZNGoogleSpeechVoiceDecoder.h"
#include "VoiceRecognition/ZNVoiceDecoder.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QWidget>

#include <algorithm>
#include <mutex>

namespace zn {

namespace {

QString assistantText(const char* text)
{
    return QCoreApplication::translate("ZNAutoDetectionImportWindowController", text);
}

// Fills in only the services the caller left empty, so single ones can be replaced. The rest of
// the class can then call these without testing them first; willStartImportTask gets no default
// and is tested before its call. The defaults hold the document through a QPointer and do nothing
// once it is gone.
ZNAutoDetectionImportWindowController::Services completed(ZNAutoDetectionImportWindowController::Services services,
                                                          Document* document)
{
    if (!services.extractAudio)
        services.extractAudio = &ZNAssistantAudioLoader::extractDetectionAudio;
    if (!services.detectSpeechBlocks)
        services.detectSpeechBlocks = &ZNAssistantAudioLoader::detectSpeechBlocks;
    if (!services.decoder)
        services.decoder = [](qint32 engine) -> ZNVoiceDecoder& {
            if (engine == ZNAutoDetectionImportWindowController::kEngineCloud)
                return ZNGoogleSpeechVoiceDecoder::sharedDecoder();
            return ZNVoiceDecoder::sharedDecoder();
        };
    if (!services.makeGenerator)
        services.makeGenerator = [] {
            return std::make_shared<ZNAutoDetectionConntectionGeneratorUsingDamerauLevenshtein>();
        };
    if (!services.makeRestoredGenerator)
        services.makeRestoredGenerator = [] { return std::make_shared<ZNAutoDetectionConnectionGenerator>(); };
    // A null scene makes the import task create a new one.
    if (!services.currentScene)
        services.currentScene = [] { return static_cast<ZNScene*>(nullptr); };
    if (!services.reloadSceneCharacters)
        services.reloadSceneCharacters = [](ZNScene* scene) {
            if (scene)
                scene->reloadCharacters();
        };
    if (!services.requestLineNumbering)
        services.requestLineNumbering = [guard = QPointer<Document>(document)] {
            if (guard && guard->hooks().requestLineNumbering)
                guard->hooks().requestLineNumbering();
        };
    if (!services.showAlert)
        services.showAlert = [guard = QPointer<Document>(document)](const QString& title, const QString& text) {
            if (guard)
                guard->sheets().showAlertMessageInformativeMessage(title, text);
        };
    if (!services.showMessage)
        services.showMessage = [guard = QPointer<Document>(document)](const QString& title, const QString& text) {
            if (guard)
                guard->sheets().showMessageInformativeMessage(title, text);
        };
    return services;
}

} // namespace

// What the recognition worker and the answers on the main thread share.
struct ZNAutoDetectionImportWindowController::Recognition {
    // Starts with one slot per request that may be outstanding. The worker takes a slot before
    // each request, and the answer gives it back.
    QSemaphore freeSlots; // requests that may still go out
    std::atomic_bool cancelled{false};
    // Held from the last look at cancelled until the request is out, and by the cancel: a
    // request never slips out after the recogniser's cancel, to be decoded whole.
    std::mutex sending;
    quint64 answered = 0; // main thread only
};

ZNAutoDetectionImportWindowController::ZNAutoDetectionImportWindowController(Document* document, QObject* parent)
    : ZNAutoDetectionImportWindowController(document, Services{}, parent)
{
}

ZNAutoDetectionImportWindowController::ZNAutoDetectionImportWindowController(Document* document, Services services,
                                                                             QObject* parent)
    : QObject(parent), m_document(document), m_services(completed(std::move(services), document))
{
}

Document* ZNAutoDetectionImportWindowController::znDocument() const
{
    return m_document.data();
}

ZNAutoDetectionImportWindowController::~ZNAutoDetectionImportWindowController()
{
    m_documentClosing = true; // nothing to show or save any more
    // Cleared before cancelPass, so that the setPassRunning at its end does not call into the
    // view.
    m_view = nullptr;
    cancelPass();
}

QThreadPool& ZNAutoDetectionImportWindowController::workers()
{
    // Never destroyed, so never waited for: the process may end with a save still waiting.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        // At least two threads: a recognition worker occupies its thread for the whole run, mostly
        // waiting for answers, and with a single thread the other jobs would have to wait behind
        // it.
        p->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        return p;
    }();
    return *pool;
}

void ZNAutoDetectionImportWindowController::setPassRunning(bool running)
{
    m_isPassRunning = running;
    if (m_view)
        m_view->passRunningChanged(running);
}

QWidget* ZNAutoDetectionImportWindowController::assistantWindow() const
{
    return m_view ? m_view->assistantWindow() : nullptr;
}

// --- window life

void ZNAutoDetectionImportWindowController::windowDidLoad()
{
    // The defaults are set before restoreAutoDetectionStatus runs; set after it, they would
    // overwrite anything it had put into these members.
    m_maxNumberOfDetectionRequests = 8;
    m_isProgressSaving = false;
    m_hasAudioData = false;
    m_isCancelled = false;
    m_hasContent = false;
    m_connectionGenerated = false;
    m_oneSecondInPoints = 10.0;
    m_audioBlockMinimumLength = 0.05;
    m_audioBlockMergeThreshold = 0.2;
    m_shouldPerformVoiceRecognition = true;
    m_hasStoreZoomLevel = false;
    if (m_view)
        m_view->loadCharacters();
    restoreAutoDetectionStatus();
    if (hasDetectionProgress())
        restoreAutoDetectionMediaAsset([this] {
            prepareContentAssistant();
            // The review as shown (its zoom within the slider's range, its links' states) is the
            // pass the project keeps.
            rememberProjectState();
        });
    if (m_view)
        m_view->syncTimelineScaleSlider();
}

void ZNAutoDetectionImportWindowController::windowDidShow()
{
    // Set by startSheetDidCancel. Without this test the start sheet would be offered again as soon
    // as the window is shown after its cancel.
    if (m_isCancelled)
        return;
    if (hasDetectionProgress()) {
        mainQueue().nextTurn([guard = QPointer(this)] {
            if (guard && guard->m_view)
                guard->m_view->layoutWaveFormView();
        });
        return;
    }
    prepareImport();
}

void ZNAutoDetectionImportWindowController::windowWillClose()
{
    if (m_documentClosing)
        return;
    // A pass still running is thrown away, since its lists are incomplete; only a window without a
    // running pass saves its state. When the document is closing neither happens here.
    if (m_isPassRunning) {
        cancelPass();
        return;
    }
    saveAutoDetectionStatus(true, [] {});
}

void ZNAutoDetectionImportWindowController::documentWillClose()
{
    // Set before cancelPass, which then leaves the document's progress sheet alone, and it also
    // makes a later windowWillClose return at once.
    m_documentClosing = true;
    cancelPass();
}

void ZNAutoDetectionImportWindowController::cancelPass()
{
    if (!m_isPassRunning)
        return;
    ++m_passGeneration; // late answers of every stage are dropped
    // The member is emptied before the stop function runs, so one extraction is stopped only once
    // even if the call leads back here.
    if (m_stopExtraction)
        std::exchange(m_stopExtraction, {})();
    if (const std::shared_ptr<Recognition> run = std::exchange(m_recognition, {})) {
        {
            // Taking the lock can wait until a request that is just being sent is out. From then
            // on the worker finds the flag set and sends nothing more, so cancelRequests comes
            // after the last request.
            std::lock_guard lock(run->sending);
            run->cancelled = true;
        }
        if (m_decoder)
            m_decoder->cancelRequests();
    }
    m_isLoading = false;
    m_mediaFile = nullptr;
    m_audioData = QByteArray();
    m_hasAudioData = false;
    // This drops only the controller's references. A recognition worker holds its own list, so the
    // blocks live on until it and its answers are done.
    m_originalAudioBlocks.clear();
    // The start sheet's lines go too: a window closed after the cancel then keeps nothing in
    // the project.
    m_scriptNodes.clear();
    if (!m_documentClosing)
        hideProgress();
    setPassRunning(false);
}

// --- the pipeline

void ZNAutoDetectionImportWindowController::prepareImport()
{
    // Without a media file the selection window is presented. With one, the pass starts only if
    // there is neither audio data nor a load under way; in the remaining cases the call does
    // nothing, so it can be repeated on each activation.
    if (!m_mediaFile) {
        if (m_view)
            m_view->presentAssetSelectWindow();
    } else if (!m_hasAudioData && !m_isLoading) {
        startImportWaveFormData();
    }
}

void ZNAutoDetectionImportWindowController::startSheetDidFinish(
    ZNMediaFile* mediaFile, const std::vector<ZNAutoDetectionImportScriptNode>& scriptNodes, qint32 engine,
    bool performVoiceRecognition, const QVariantMap& options)
{
    // Only records the choices. Nothing starts here: a later prepareImport finds m_mediaFile set
    // and begins the pass. An option missing from the map reads as an empty language code or as
    // false.
    m_shouldPerformVoiceRecognition = performVoiceRecognition;
    m_engine = engine;
    m_mediaFile = mediaFile;
    m_selectedLanguageCode = options.value(QString::fromLatin1(kLanguageCodeOption)).toString();
    m_canMergeLinesOfDifferentCharacters =
        options.value(QString::fromLatin1(kCanMergeDifferentCharactersOption)).toBool();
    processScriptNodes(scriptNodes);
}

void ZNAutoDetectionImportWindowController::startSheetDidCancel()
{
    m_isCancelled = true;
    if (m_cancel)
        m_cancel();
}

void ZNAutoDetectionImportWindowController::startImportWaveFormData()
{
    // The window becomes key again while the pass loads (its sheets come and go): one pass.
    m_isLoading = true;
    setPassRunning(true);
    // The sheet's Cancel, Escape and close stop the pass; the sheet itself never hides a running one.
    if (m_document)
        m_document->setProgressCancelAction([guard = QPointer(this)] {
            if (guard)
                guard->cancelPass();
        });
    showProgress(assistantText("Preparing to import..."));
    // Taken before the delay. If the pass is cancelled while it waits, cancelPass has raised the
    // number and the delayed start does nothing.
    const quint64 generation = m_passGeneration;
    mainQueue().after(m_services.startDelaySeconds, [guard = QPointer(this), generation] {
        if (guard && guard->m_passGeneration == generation)
            guard->startImport();
    });
}

void ZNAutoDetectionImportWindowController::startImport()
{
    if (!m_mediaFile || !m_document)
        return;
    updateProgressMessage(assistantText("Importing audio metadata..."));
    // Only read: a pass leaves the project as it was.
    const std::optional<QUrl> url = m_mediaFile->mediaAssetURLWithDocument(m_document.data(), false);
    if (!url) {
        const QString known = m_mediaFile->originalPath().value_or(QString());
        loadingDidFail(
            assistantText("Failed to load media from %1").arg(ZNMediaFile::abbreviatingWithTildeInPath(known)));
        return;
    }
    // Checked before the extraction, so that a missing model is reported without first decoding
    // the whole audio track. The check has already ended the pass and shown the message when it
    // returns false, hence the plain return.
    if (m_shouldPerformVoiceRecognition && !checkRecognitionModels())
        return;
    const QString path = url->toLocalFile();
    const quint64 generation = m_passGeneration;
    const QPointer<ZNAutoDetectionImportWindowController> guard(this);
    // The returned function is kept for cancelPass, which is the place that stops a running
    // extraction.
    m_stopExtraction = m_services.extractAudio(
        path,
        [guard](double fraction) {
            if (guard)
                guard->updateProgress(fraction);
        },
        [guard, generation](Expected<QByteArray> samples) {
            if (!guard || guard->m_passGeneration != generation)
                return;
            // The extraction is over, so a cancel during the later stages must not find its stop
            // function any more.
            guard->m_stopExtraction = nullptr;
            if (!samples) {
                guard->loadingDidFail(samples.error().message);
                return;
            }
            guard->detectSpeechBlocksIn(std::move(*samples));
        },
        [guard](const QString& message) {
            if (guard)
                guard->updateProgressMessage(message);
        });
}

void ZNAutoDetectionImportWindowController::detectSpeechBlocksIn(QByteArray samples)
{
    m_audioData = std::move(samples);
    updateProgressMessage(assistantText("Detecting speech..."));
    const double mergeThreshold = m_audioBlockMergeThreshold;
    // The detector keeps every block of one frame; the review's minimum applies on re-merging.
    const double minimumLength = 0.02 * double(float(m_audioBlockMinimumLength));
    const quint64 generation = m_passGeneration;
    // The job gets copies of the detector, the samples and the numbers, so it never reads the
    // controller's members from the worker thread. The QByteArray copy shares its data, and
    // cancelPass can empty m_audioData without disturbing the detector. The guard is tested only
    // in the posted part, on the main thread.
    workers().start([guard = QPointer(this), detect = m_services.detectSpeechBlocks, data = m_audioData, mergeThreshold,
                     minimumLength, generation] {
        std::vector<ZNWaveFormAudioBlockDescription> found = detect(data, mergeThreshold, minimumLength);
        mainQueue().post([guard, found = std::move(found), generation]() mutable {
            if (!guard || guard->m_passGeneration != generation)
                return;
            guard->m_isLoading = false;
            guard->m_originalAudioBlocks.clear();
            // Each block gets a shared owner of its own, because the recognition worker later
            // holds the same blocks and its answers write the text into them.
            for (ZNWaveFormAudioBlockDescription& block : found)
                guard->m_originalAudioBlocks.push_back(
                    std::make_shared<ZNWaveFormAudioBlockDescription>(std::move(block)));
            if (guard->m_shouldPerformVoiceRecognition)
                guard->startVoiceDetection();
            else
                guard->finishWithoutRecognition();
        });
    });
}

void ZNAutoDetectionImportWindowController::loadingDidFail(const QString& message)
{
    // Forgetting the file makes the next activation offer the start sheet again instead of
    // failing on the same file (and alerting) every time the window becomes key.
    m_isLoading = false;
    m_mediaFile = nullptr;
    setPassRunning(false);
    showError(message);
}

bool ZNAutoDetectionImportWindowController::checkRecognitionModels()
{
    // Asks the decoder of the engine chosen in the start sheet. On false the pass has already been
    // ended through loadingDidFail, so the caller only has to return.
    const QStringList missing = m_services.decoder(m_engine).missingModels();
    if (missing.isEmpty())
        return true;
    qCWarning(lcVoiceRecognition).noquote()
        << "Speech recognition models missing:" << missing.join(QStringLiteral(", "));
    loadingDidFail(assistantText("Speech recognition cannot run: these model files of the recogniser are missing:\n"
                                 "%1\n\nInstall the package pocketsphinx-en-us (sudo apt install pocketsphinx-en-us), "
                                 "or start the detection again without voice recognition.")
                       .arg(missing.join(QLatin1Char('\n'))));
    return false;
}

void ZNAutoDetectionImportWindowController::finishWithoutRecognition()
{
    // Leaves the same state as a matched pass that found no links: blocks ready for review, an
    // empty link list and m_connectionGenerated set. The review is prepared only when the save has
    // answered.
    m_audioBlocks = copyOfOriginalAudioBlocks();
    m_hasAudioData = true;
    m_connections.clear();
    m_connectionGenerated = true;
    setPassRunning(false);
    updateProgressMessage(assistantText("Saving..."));
    saveAutoDetectionStatus(true, [guard = QPointer(this)] {
        if (!guard)
            return;
        guard->hideProgress();
        guard->prepareContentAssistant();
    });
}

namespace {

// Waits for count slots; false once the recognition is cancelled, however the answers stand.
bool takeSlots(QSemaphore& freeSlots, int count, const std::atomic_bool& cancelled)
{
    for (int taken = 0; taken < count;) {
        if (cancelled)
            return false;
        // Waits at most 50 milliseconds at a time, so a cancel is noticed soon even when no answer
        // arrives to free a slot. Slots taken before a cancel are not given back, since a
        // cancelled Recognition is not used again.
        if (freeSlots.tryAcquire(1, 50))
            ++taken;
    }
    return !cancelled; // the slot may be the answer the cancel gave
}

} // namespace

void ZNAutoDetectionImportWindowController::startVoiceDetection()
{
    updateProgressMessage(assistantText("Performing voice recognition..."));
    updateProgress(0.0);
    m_decoder = &m_services.decoder(m_engine);
    // The language has to be set before the worker sends its first request.
    m_decoder->setSelectedLanguageCode(m_selectedLanguageCode);

    // The worker keeps at most a window of requests outstanding, sending the next one as soon as
    // any answer arrived on the main thread, which never waits for the worker: the recogniser's
    // decoders all stay busy, and a block's samples are cut from the pass's audio only when its
    // request goes out.
    auto run = std::make_shared<Recognition>();
    // The lower bound matters: with 0 slots the worker would wait for ever for its first one. The
    // default of 8 passes unchanged, and the upper bound keeps the value within an int.
    const int window = int(std::clamp<quint64>(m_maxNumberOfDetectionRequests, 1, 1024));
    run->freeSlots.release(window);
    // The object doubles as the mark of this run. cancelPass takes it out of the member, and the
    // worker's final post compares against it.
    m_recognition = run;
    const QPointer<ZNAutoDetectionImportWindowController> guard(this);
    ZNVoiceDecoder* decoder = m_decoder;
    // The answers write into these very blocks.
    const auto blocks = std::make_shared<const ZNAudioBlockList>(m_originalAudioBlocks);
    const quint64 total = blocks->size();

    workers().start([guard, decoder, run, blocks, total, window] {
        for (quint64 index = 0; index < total; ++index) {
            if (!takeSlots(run->freeSlots, 1, run->cancelled))
                return;
            std::lock_guard lock(run->sending);
            // Looked at again under the lock, because the cancel may have come between getting the
            // slot and getting the lock.
            if (run->cancelled)
                return;
            qCDebug(lcVoiceRecognition, "++++ Request for block at index %lld", qint64(index));
            decoder->detectData((*blocks)[std::size_t(index)]->data(), qint64(index),
                                [guard, run, blocks, total, index](const QString& text, qint64 score) {
                                    // After a cancel the answer neither touches the block nor
                                    // moves the progress; it only returns its slot.
                                    if (!run->cancelled) {
                                        // Counts answers instead of using the block's index, so
                                        // the progress does not jump back when answers come out of
                                        // order: the third answer of 12 gives 0.25, whichever
                                        // block it belongs to.
                                        ++run->answered;
                                        // A null text leaves the block's text and score as they
                                        // were, yet the block still counts as answered, so the run
                                        // can finish.
                                        if (!text.isNull()) {
                                            (*blocks)[std::size_t(index)]->recognizedText = text;
                                            (*blocks)[std::size_t(index)]->recognizedScore = double(score);
                                        }
                                        if (guard)
                                            guard->updateProgress(double(run->answered) / double(total));
                                    }
                                    run->freeSlots.release();
                                });
        }
        // Each request still open holds one slot, so getting the whole window back means that
        // every answer has arrived. With a window of 8 this succeeds only when all 8 slots are
        // free. Matching therefore starts on blocks that no answer will change any more; with no
        // blocks at all it passes at once.
        if (!takeSlots(run->freeSlots, window, run->cancelled))
            return;
        qCInfo(lcVoiceRecognition) << "Start Generating Connections...";
        mainQueue().post([guard, run] {
            // A cancelled run is no longer in the member, and a newer pass has put its own object
            // there; in both cases this result is dropped.
            if (!guard || guard->m_recognition != run)
                return;
            guard->m_recognition.reset();
            guard->startGeneratingConnections();
        });
    });
}

void ZNAutoDetectionImportWindowController::startGeneratingConnections()
{
    // Copied only now, so that the copies carry the recognised text. The review works on the
    // copies while the original blocks stay as the detector cut them.
    m_audioBlocks = copyOfOriginalAudioBlocks();
    m_hasAudioData = true;
    updateProgressMessage(assistantText("Matching scripts..."));
    updateProgress(0.0);

    // The similarity thresholds come from the decoder that produced the texts, so they follow the
    // chosen engine.
    ZNVoiceDecoder& decoder = m_decoder ? *m_decoder : m_services.decoder(m_engine);
    m_generator = m_services.makeGenerator();
    m_generator->setHighSimilarityThreshold(double(decoder.highSimilarityThreshold()));
    m_generator->setExtremelyHighSimilarityThreshold(double(decoder.extremelyHighSimilarityThreshold()));
    m_generator->setCanCombineScriptNodesWithOtherCharacters(m_canMergeLinesOfDifferentCharacters);
    m_generator->setScriptNodes(m_scriptNodes);
    m_generator->setAudioBlocks(m_audioBlocks);
    m_generator->setMinNumberOfBlocksCanCombine(2);
    m_generator->setMaxNumberOfBlocksCanCombine(5);

    const quint64 generation = m_passGeneration;
    const QPointer<ZNAutoDetectionImportWindowController> guard(this);
    m_generator->beginGenerateConnectionWithCompletion(
        [guard, generation](ZNConnectionList connections) {
            if (!guard || guard->m_passGeneration != generation)
                return;
            guard->setPassRunning(false);
            // The links and this flag are in place before the save is asked for, as the save is
            // meant to keep the finished pass. The review's content follows in the save's answer.
            guard->m_connectionGenerated = true;
            guard->m_connections = std::move(connections);
            guard->updateProgressMessage(assistantText("Saving..."));
            guard->saveAutoDetectionStatus(true, [guard] {
                if (!guard)
                    return;
                guard->hideProgress();
                guard->prepareContentAssistant();
            });
            if (guard->m_view)
                guard->m_view->updateDetectionProgress();
        },
        [guard](double fraction) {
            if (guard)
                guard->updateProgress(fraction);
        });
}

void ZNAutoDetectionImportWindowController::prepareContentAssistant()
{
    // Reached by a freshly matched pass, by one without recognition and by one restored from the
    // project. The flag is set even without a view; everything after the test below only builds
    // the display.
    m_hasContent = true;
    loadConnectionStatus();
    if (!m_view)
        return;
    m_view->loadPlayer();
    m_view->loadWaveFormPreview();
    m_view->updateWaveFormPreview();
    // A pass without a stored zoom is fitted to the view. This is settled before the block and
    // script views are laid out.
    if (!m_hasStoreZoomLevel)
        m_view->scaleWaveFormPreviewToFit();
    else
        m_view->syncTimelineScaleSlider(); // the kept zoom within the slider's range from fit
    m_view->loadAudioBlockViews();
    m_view->layoutAudioBlockViews();
    m_view->loadScriptNodeViews();
    m_view->layoutScriptNodeViews();
    m_view->prepareConnectionStatusView();
    m_view->updateDetectionProgress();
}

// --- progress and errors

void ZNAutoDetectionImportWindowController::showProgress(const QString& text)
{
    if (m_document)
        m_document->showProgressSheetForWindow(assistantWindow(), text);
}

void ZNAutoDetectionImportWindowController::hideProgress()
{
    if (m_document)
        m_document->hideProgressSheetForWindow(assistantWindow());
}

void ZNAutoDetectionImportWindowController::updateProgress(double fraction)
{
    if (m_document)
        m_document->updateProgress(fraction);
}

void ZNAutoDetectionImportWindowController::updateProgressMessage(const QString& text)
{
    if (m_document)
        m_document->updateProgressMessage(text);
}

void ZNAutoDetectionImportWindowController::showError(const QString& text)
{
    qCWarning(lcVoiceRecognition).noquote() << "Error :" << text;
    // The pass stops here: the sheet must not stay over the window, and the user must learn why.
    hideProgress();
    m_services.showAlert(assistantText("Automatic Line Detection"), text);
}

// --- buttons

void ZNAutoDetectionImportWindowController::didTapReset()
{
    if (!m_view || m_isPassRunning)
        return;
    m_view->confirmReset([guard = QPointer(this)] {
        if (guard)
            guard->resetPass();
    });
}

void ZNAutoDetectionImportWindowController::resetPass()
{
    // Tested again although didTapReset did so, because the confirmation answers later and a pass
    // may have started in between.
    if (!m_document || m_isPassRunning)
        return;
    resetProgressInContext(*m_document->managedObjectContext());
    m_projectState.clear();
    resetProgressState();
    // The same starting values as in windowDidLoad: 10 points for a second, 0.2 for merging and
    // 0.05 for the minimum length. A change to one place has to be made in the other too.
    m_oneSecondInPoints = 10.0;
    m_audioBlockMergeThreshold = 0.2;
    m_view->showAudioBlockMergeThreshold(m_audioBlockMergeThreshold);
    m_audioBlockMinimumLength = 0.05;
    m_view->showAudioBlockMinimumLength(m_audioBlockMinimumLength);
    m_hasStoreZoomLevel = false;
    prepareImport();
}

void ZNAutoDetectionImportWindowController::didTapCancel()
{
    if (m_view)
        m_view->stopPlayerPreview();
    // Does nothing when no pass is running, so the links of a finished review stay in memory.
    // m_cancel is called in either case.
    cancelPass();
    if (m_cancel)
        m_cancel();
}

void ZNAutoDetectionImportWindowController::didTapImport()
{
    startImportTask();
}

void ZNAutoDetectionImportWindowController::startImportTask()
{
    const ZNConnectionList connections = connectionsForImport();
    if (connections.empty() || !m_document || m_isPassRunning)
        return;
    ObjectContext* context = m_document->managedObjectContext();
    // The counterpart is enableUndo in importDidFinish: at once after a failure, and after a
    // success only when the save has answered. A new way out of the import has to call it as well,
    // or the document stays without undo.
    if (UndoManager* undo = context->undoManager())
        undo->disableUndoRegistration();
    context->processPendingChanges();
    m_importTask = std::make_shared<ZNAutoDetectionImportTask>(m_document.data());
    m_importTask->setConnections(connections);
    m_importTask->setWindowForSheet(assistantWindow());
    m_importTask->setScene(m_services.currentScene());
    // Read from the document's project, as playback reads it, not from the task's copy.
    m_importTask->setMediaStartTime(mediaStartTime());
    m_importTask->setCompletionBlock([guard = QPointer(this)](bool success, const ZNError& error) {
        if (guard)
            guard->importDidFinish(success, error);
    });
    // Called last before the start, so the hook sees the task with its links, scene, media start
    // and completion already set.
    if (m_services.willStartImportTask)
        m_services.willStartImportTask(*m_importTask);
    m_importTask->start();
}

void ZNAutoDetectionImportWindowController::importDidFinish(bool success, const ZNError& error)
{
    Document* document = m_document.data();
    const auto enableUndo = [document = QPointer<Document>(document)] {
        if (document)
            if (UndoManager* undo = document->managedObjectContext()->undoManager())
                undo->enableUndoRegistration();
    };
    // After a failure the links are left as they are, so the user can try the import again.
    if (!success) {
        enableUndo();
        m_services.showAlert(assistantText("Import Error"), error.message);
        return;
    }
    // Counted before the imported links are reset, and taken from the task's own list. It is the
    // number of links handed over.
    const qsizetype imported = m_importTask ? qsizetype(m_importTask->connections().size()) : 0;
    // Unrecorded: undoing what came before would leave the imported lines over another project.
    if (document)
        if (UndoManager* undo = document->managedObjectContext()->undoManager())
            undo->endHistory(assistantText("Import Detected Lines"));
    resetImportedConnections();
    // What is left are the lines no link covered: they stay in the assistant.
    const qsizetype unlinked = qsizetype(m_scriptNodes.size());
    // With 12 links imported and 3 script lines left the text begins "12 lines imported. 3 script
    // lines were not linked to speech"; a count of one uses the singular sentences.
    QString summary =
        (imported == 1 ? assistantText("1 line imported.") : assistantText("%1 lines imported.").arg(imported));
    if (unlinked > 0)
        summary += u' ' + (unlinked == 1 ? assistantText("1 script line was not linked to speech and was not "
                                                         "imported; it stays in the assistant for another review.")
                                         : assistantText("%1 script lines were not linked to speech and were not "
                                                         "imported; they stay in the assistant for another review.")
                                               .arg(unlinked));
    m_services.reloadSceneCharacters(m_services.currentScene());
    // The remaining steps wait for the save. By then the document or the controller may be gone,
    // so each is tested on its own.
    saveAutoDetectionStatus(
        true, [guard = QPointer(this), document = QPointer<Document>(document), enableUndo, summary] {
            if (document) {
                ObjectContext* context = document->managedObjectContext();
                ZNCharacter::reloadCharacterColorsInContext(context);
                if (ZNProject* project = ZNProject::projectInManagedObjectContext(context))
                    project->updateLanguagesWithlanguageList(ZNLanguage::allProjectLanguagesInContext(context));
            }
            if (guard) {
                guard->m_services.requestLineNumbering();
                // Copied out first, because the completion may close the assistant and destroy
                // this controller; after that call its members must not be touched.
                const auto showMessage = guard->m_services.showMessage;
                if (guard->m_completion)
                    guard->m_completion();
                showMessage(assistantText("Import Finished"), summary);
            }
            if (document) {
                NotificationCenter& center = NotificationCenter::defaultCenter();
                const void* sender = document->notificationObject();
                center.post(QString::fromLatin1(kZNDefaultLanguageDidChangeNotification), sender);
                center.post(QString::fromLatin1(kZNIndexOfDefaultLanguageMayChangeNotification), sender);
                center.post(QString::fromLatin1(kZNCharacterOrderChnageNotification), sender);
                center.post(QString::fromLatin1(kZNRefreshUserInterfaceNotification), sender, QVariantMap{});
            }
            // Comes last, so that the changes to character colours and project languages above are
            // not recorded for undo.
            enableUndo();
        });
}

// --- the lists

void ZNAutoDetectionImportWindowController::processScriptNodes(
    const std::vector<ZNAutoDetectionImportScriptNode>& importNodes)
{
    // Replaces the lines of an earlier start sheet. The indexes run from 0 in the order of the
    // sheet.
    m_scriptNodes.clear();
    qint64 index = 0;
    for (const ZNAutoDetectionImportScriptNode& importNode : importNodes) {
        auto node = std::make_shared<ZNAutoDetectionScriptNode>();
        node->multiLanguageScript = importNode.scripts;
        node->multiLanguageOnScreenNote = importNode.onScreenNotes;
        node->script = importNode.script.value_or(QString());
        node->onScreenNote = importNode.onScreenNote.value_or(QString());
        // A missing cue number becomes a null string. The import task tests for exactly that and
        // then leaves the filmed line's cue number alone.
        node->cueNumber = importNode.cueNumber.value_or(QString());
        node->characterName = importNode.characterName.value_or(QString());
        node->index = index++;
        m_scriptNodes.push_back(std::move(node));
    }
}

ZNAudioBlockList ZNAutoDetectionImportWindowController::copyOfOriginalAudioBlocks() const
{
    ZNAudioBlockList copies;
    copies.reserve(m_originalAudioBlocks.size());
    for (const ZNAudioBlockRef& original : m_originalAudioBlocks) {
        // Copied field by field, so a field added to the block type must be added here too, or the
        // review's blocks will lack it. The uuid is carried over and stays the same in the copy
        // and its original.
        auto copy = std::make_shared<ZNWaveFormAudioBlockDescription>();
        copy->uuid = original->uuid;
        copy->fullData = original->fullData; // shared, not copied
        copy->start = original->start;
        copy->end = original->end;
        copy->samplingRate = original->samplingRate;
        copy->bitDepth = original->bitDepth;
        copy->recognizedScore = original->recognizedScore;
        copy->recognizedText = original->recognizedText;
        copies.push_back(std::move(copy));
    }
    return copies;
}

double ZNAutoDetectionImportWindowController::mediaStartTime() const
{
    const ZNProject* project = m_document ? m_document->project() : nullptr;
    // Without a document or project the offset is 0, and block times are then used as project
    // times.
    return project ? project->masterStartOffsetTime() : 0.0;
}

ZNConnectionList ZNAutoDetectionImportWindowController::connectionsForImport() const
{
    // Only tentative and confirmed links go in; a link with another status stays behind. The
    // result refers to the same link objects as the review, which is why they must not change
    // while the task reads them.
    ZNConnectionList result;
    for (const ZNConnectionRef& connection : m_connections)
        if (connection->status == ZNAutoDetectionConnection::kStatusTentative ||
            connection->status == ZNAutoDetectionConnection::kStatusConfirmed)
            result.push_back(connection);
    return result;
}

void ZNAutoDetectionImportWindowController::loadConnectionStatus()
{
    // The list is a value: it always exists, empty or not.
}

std::shared_ptr<ZNAutoDetectionConnector> ZNAutoDetectionImportWindowController::generatorForRecalculation()
{
    // After a fresh pass this is the generator that made the links, with its thresholds and lists
    // still set. A restored pass has none yet, so one is made on the first request and kept for
    // the next ones.
    if (!m_generator)
        m_generator = m_services.makeRestoredGenerator();
    return m_generator;
}

} // namespace zn
