#pragma once

#include "Common/SpeechBlocks/ZNWaveFormAudioBlockDescription.h"
#include "Models/ZNAutoDetectionConnection.h"
#include "Models/ZNAutoDetectionImportScriptNode.h"
#include "Platform/Expected.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QThreadPool;

namespace zn {

class Document;
class ObjectContext;
class ZNAutoDetectionConnector;
class ZNAutoDetectionImportTask;
class ZNAutoDetectionReviewView;
class ZNMediaFile;
class ZNScene;
class ZNVoiceDecoder;

// The detection assistant of one document, without its window: it takes the media file and the
// script from the start sheet, extracts the first audio track as 16 kHz 16-bit mono PCM, finds
// the speech blocks, recognises them in batches, matches them to the script lines, keeps the
// pass in the project and imports the matches as timed lines. The window (a
// ZNAutoDetectionReviewView) shows and edits the lists; the controller calls it for every view
// change. Main thread, except where an operation says otherwise.
class ZNAutoDetectionImportWindowController : public QObject {
    Q_OBJECT

public:
    // Engines of the start sheet.
    static constexpr qint32 kEngineLocal = 0;
    static constexpr qint32 kEngineCloud = 1;
    // The start sheet's option keys.
    static constexpr const char* kLanguageCodeOption = "auto_sync_lan_code";
    static constexpr const char* kCanMergeDifferentCharactersOption = "auto_sync_can_merge_diff_char_lines";

    // What the pipeline reaches outside itself; tests put fakes in. Every empty entry takes the
    // real service.
    struct Services {
        // Main thread: decodes the first audio track of the file as 16 kHz s16le mono samples;
        // done gets them or an error whose description is the message to show ("Failed to load
        // audio track", ...). Progress fractions, stage messages and done on the main thread.
        // Answers what stops the extraction (after which done may or may not run).
        std::function<std::function<void()>(const QString& path, std::function<void(double)> progress,
                                            std::function<void(Expected<QByteArray>)> done,
                                            std::function<void(const QString&)> message)>
            extractAudio;
        // Any thread: the speech blocks of the samples, each with the samples as fullData.
        std::function<std::vector<ZNWaveFormAudioBlockDescription>(const QByteArray& samples, double mergeThreshold,
                                                                   double minimumLength)>
            detectSpeechBlocks;
        // The recogniser of an engine (kEngineCloud or any other value).
        std::function<ZNVoiceDecoder&(qint32 engine)> decoder;
        // The matcher of a new detection pass; the one-pass matcher when none is kept (restored).
        std::function<std::shared_ptr<ZNAutoDetectionConnector>()> makeGenerator;
        std::function<std::shared_ptr<ZNAutoDetectionConnector>()> makeRestoredGenerator;
        // The script editor's current scene, or null; the lines go there on import.
        std::function<ZNScene*()> currentScene;
        // After an import: the scene's characters reloaded, the lines renumbered.
        std::function<void(ZNScene*)> reloadSceneCharacters;
        std::function<void()> requestLineNumbering;
        // An alert on the assistant's window (title, informative text).
        std::function<void(const QString& title, const QString& text)> showAlert;
        // An informational message on the document's window (title, informative text).
        std::function<void(const QString& title, const QString& text)> showMessage;
        // Sees the import task just before it starts.
        std::function<void(ZNAutoDetectionImportTask&)> willStartImportTask;
        // Delay before loading starts once the progress sheet is up.
        double startDelaySeconds = 0.2;
    };

    explicit ZNAutoDetectionImportWindowController(Document* document, QObject* parent = nullptr);
    ZNAutoDetectionImportWindowController(Document* document, Services services, QObject* parent = nullptr);
    ~ZNAutoDetectionImportWindowController() override;

    Document* znDocument() const;
    // Not owned; null for none.
    void setView(ZNAutoDetectionReviewView* view) { m_view = view; }
    ZNAutoDetectionReviewView* view() const { return m_view; }
    Services& services() { return m_services; }

    // Both close the window and release the controller (set by the document).
    void setCancel(std::function<void()> cancel) { m_cancel = std::move(cancel); }
    void setCompletion(std::function<void()> completion) { m_completion = std::move(completion); }

    // --- window life
    // The window was built: restores a saved pass and, when there is one, the review.
    void windowDidLoad();
    // The window became key: a new pass starts, unless a pass is saved or the sheet was cancelled.
    void windowDidShow();
    // Stops a pass under way (it starts again from the start sheet); otherwise saves the pass.
    void windowWillClose();
    // The document is closing: whatever runs stops, and nothing is saved into it any more.
    void documentWillClose();

    // --- the pipeline
    void prepareImport();
    // The start sheet's answer.
    void startSheetDidFinish(ZNMediaFile* mediaFile, const std::vector<ZNAutoDetectionImportScriptNode>& scriptNodes,
                             qint32 engine, bool performVoiceRecognition, const QVariantMap& options);
    void startSheetDidCancel();
    // From the start sheet's answer until the review is built, the pass failed or was cancelled.
    bool isPassRunning() const { return m_isPassRunning; }
    // Stops the pass under way within a fraction of a second: the extraction, the speech
    // detection, every recognition asked for and the matching; the progress sheet closes and
    // the next activation offers the start sheet again. Nothing of the pass is kept.
    void cancelPass();
    void startImportWaveFormData();
    void startImport();
    void startVoiceDetection();
    void startGeneratingConnections();
    void prepareContentAssistant();

    // --- progress and errors (the document's sheet over the assistant's window)
    void showProgress(const QString& text);
    void hideProgress();
    void updateProgress(double fraction); // any thread
    void updateProgressMessage(const QString& text); // any thread
    // Logs the message, closes the progress sheet and shows the message in an alert.
    void showError(const QString& text);

    // --- buttons
    void didTapReset();
    void didTapCancel();
    void didTapImport();
    void startImportTask();

    // --- the lists (the window's review edits them on the main thread)
    // Replaces the script lines with the start sheet's, numbered from 0.
    void processScriptNodes(const std::vector<ZNAutoDetectionImportScriptNode>& importNodes);
    // Fresh working blocks from the detected ones: identifier, audio, span, rate, recognition.
    ZNAudioBlockList copyOfOriginalAudioBlocks() const;
    // The tentative and confirmed links, in list order.
    ZNConnectionList connectionsForImport() const;
    // Makes an empty link list when there is none.
    void loadConnectionStatus();

    ZNScriptNodeList& scriptNodes() { return m_scriptNodes; }
    ZNAudioBlockList& originalAudioBlocks() { return m_originalAudioBlocks; }
    ZNAudioBlockList& audioBlocks() { return m_audioBlocks; }
    ZNConnectionList& connections() { return m_connections; }
    const QByteArray& audioData() const { return m_audioData; }
    void setAudioData(QByteArray samples) { m_audioData = std::move(samples); }
    ZNMediaFile* mediaFile() const { return m_mediaFile; }
    void setMediaFile(ZNMediaFile* file) { m_mediaFile = file; }
    // The project time at which the media's time 0 plays (the project's start offset, where
    // playback and the timeline put the media): block times are media times.
    double mediaStartTime() const;
    QString selectedLanguageCode() const { return m_selectedLanguageCode; }
    bool canMergeLinesOfDifferentCharacters() const { return m_canMergeLinesOfDifferentCharacters; }
    bool shouldPerformVoiceRecognition() const { return m_shouldPerformVoiceRecognition; }
    qint32 engine() const { return m_engine; }
    // The matcher of the pass (kept for recalculation); null before matching or after a restore.
    const std::shared_ptr<ZNAutoDetectionConnector>& generator() const { return m_generator; }
    void setGenerator(std::shared_ptr<ZNAutoDetectionConnector> generator) { m_generator = std::move(generator); }
    // The matcher for a recalculation: the pass's, or a new one-pass matcher that is then kept.
    std::shared_ptr<ZNAutoDetectionConnector> generatorForRecalculation();
    const std::shared_ptr<ZNAutoDetectionImportTask>& importTask() const { return m_importTask; }

    quint64 maxNumberOfDetectionRequests() const { return m_maxNumberOfDetectionRequests; }
    void setMaxNumberOfDetectionRequests(quint64 count) { m_maxNumberOfDetectionRequests = count; }
    double audioBlockMinimumLength() const { return m_audioBlockMinimumLength; }
    void setAudioBlockMinimumLength(double seconds) { m_audioBlockMinimumLength = seconds; }
    double audioBlockMergeThreshold() const { return m_audioBlockMergeThreshold; }
    void setAudioBlockMergeThreshold(double seconds) { m_audioBlockMergeThreshold = seconds; }
    double oneSecondInPoints() const { return m_oneSecondInPoints; }
    void setOneSecondInPoints(double points) { m_oneSecondInPoints = points; }

    bool hasAudioData() const { return m_hasAudioData; }
    bool connectionGenerated() const { return m_connectionGenerated; }
    bool hasContent() const { return m_hasContent; }
    bool isCancelled() const { return m_isCancelled; }
    bool isProgressSaving() const { return m_isProgressSaving; }
    bool hasStoreZoomLevel() const { return m_hasStoreZoomLevel; }
    void setHasStoreZoomLevel(bool stored) { m_hasStoreZoomLevel = stored; }

    // --- the saved pass
    // Writes the pass into the project (on a child context of its own); the flag is not used.
    // A save asked for while one runs is run after it; every completion runs, on the main thread.
    void saveAutoDetectionStatus(bool flag, std::function<void()> completion);
    // Reads the saved pass into the lists and the controls.
    void restoreAutoDetectionStatus();
    bool hasDetectionProgress() const;
    // Opens the media of a restored pass again; completion on the main thread when it is ready.
    void restoreAutoDetectionMediaAsset(std::function<void()> completion);
    // Deletes every saved detection object of the context.
    static void resetProgressInContext(ObjectContext& context);
    // Empties the pass in memory (the detected blocks and the controls stay).
    void resetProgressState();
    // Takes the imported links with their blocks and lines out of the review; when nothing is
    // left the saved pass is deleted.
    void resetImportedConnections();

    // The threads of the speech detection and of the saves. Not waited for when the application
    // ends: a save waits for the main thread, which has then stopped.
    static QThreadPool& workers();

private:
    struct SaveSnapshot;
    struct Recognition;
    void setPassRunning(bool running);
    void requestNextRecognition(const std::shared_ptr<Recognition>& run);
    void recognitionDidAnswer(const std::shared_ptr<Recognition>& run, qint64 index, const QString& text, qint64 score);
    void resetPass();
    // The models the chosen recogniser lacks, said to the user; false when there are some.
    bool checkRecognitionModels();
    void detectSpeechBlocksIn(QByteArray samples);
    void loadingDidFail(const QString& message);
    void finishWithoutRecognition();
    void runSave(std::vector<std::function<void()>> completions);
    SaveSnapshot snapshotForSave() const;
    // What a snapshot would write into the project.
    static QByteArray fingerprint(const SaveSnapshot& snapshot);
    // What the assistant holds now is what the project holds.
    void rememberProjectState();
    static void writeSnapshot(ObjectContext& context, const SaveSnapshot& snapshot);
    void importDidFinish(bool success, const ZNError& error);
    QWidget* assistantWindow() const;

    QPointer<Document> m_document;
    ZNAutoDetectionReviewView* m_view = nullptr;
    Services m_services;
    std::function<void()> m_cancel;
    std::function<void()> m_completion;

    ZNMediaFile* m_mediaFile = nullptr;
    QString m_selectedLanguageCode;
    bool m_canMergeLinesOfDifferentCharacters = false;
    std::atomic_bool m_shouldPerformVoiceRecognition{true};
    qint32 m_engine = kEngineLocal;
    ZNScriptNodeList m_scriptNodes;
    ZNAudioBlockList m_originalAudioBlocks;
    ZNAudioBlockList m_audioBlocks;
    ZNConnectionList m_connections;
    QByteArray m_audioData;
    std::shared_ptr<ZNAutoDetectionConnector> m_generator;
    std::shared_ptr<ZNAutoDetectionImportTask> m_importTask;
    ZNVoiceDecoder* m_decoder = nullptr;
    std::shared_ptr<Recognition> m_recognition; // the recognition under way
    std::function<void()> m_stopExtraction;
    bool m_isPassRunning = false;
    bool m_documentClosing = false;
    // The fingerprint of the state the project holds, as restored or last written; empty when
    // not known.
    QByteArray m_projectState;

    quint64 m_maxNumberOfDetectionRequests = 8;
    double m_audioBlockMinimumLength = 0.05;
    double m_audioBlockMergeThreshold = 0.2;
    double m_oneSecondInPoints = 10.0;
    std::atomic_bool m_hasAudioData{false};
    std::atomic_bool m_connectionGenerated{false};
    std::atomic_bool m_hasContent{false};
    std::atomic_bool m_isCancelled{false};
    bool m_isProgressSaving = false;
    bool m_isLoading = false; // from the progress sheet's opening until the blocks are found
    std::atomic_bool m_hasStoreZoomLevel{false};
    // Saves asked for during a save, with their completions, in order.
    std::vector<std::function<void()>> m_pendingSaveCompletions;
    bool m_saveAgain = false;
    // Bumped by every new pass, reset and close: late answers of an older pass are dropped.
    quint64 m_passGeneration = 0;
};

} // namespace zn
