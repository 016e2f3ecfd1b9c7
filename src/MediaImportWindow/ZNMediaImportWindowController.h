#pragma once

#include "Document/Document.h"
#include "MediaImportWindow/ZNAssetImporter.h"
#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"
#include "Platform/PartRegistry.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>

#include <any>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;
class QWidget;

namespace zn {

class MediaAsset;
class ZNAudioTrackExtractor;
class ZNMediaAsset;
class ZNMediaTrack;
class ZNMediaImportTrackTableModel;

// The preview of the movie in the import sheet. The player lives in a higher layer, which
// installs a factory; without one the sheet shows the file name in its place.
class ZNMediaImportPreview {
public:
    virtual ~ZNMediaImportPreview() = default;
    // Owned by the sheet's window once the sheet shows it.
    virtual QWidget* widget() = 0;
    virtual void setMediaPath(const QString& path) = 0;
    virtual void pause() = 0;
};

// The sheet in which a movie or audio file is examined before it becomes a project's media: one
// row per video and audio track, the audio tracks to decode ticked, the ticked ones decoded in
// parallel into waveform data. It ends completed, failed with a message, or cancelled, and
// changes nothing in the project itself. Main thread, except finishImport().
class ZNMediaImportWindowController : public QObject {
public:
    enum ReturnCode { Cancelled = 0, Completed = 1, Failed = -1000 };
    using EndHandler = std::function<void(int returnCode)>;
    using PreviewFactory = std::function<std::unique_ptr<ZNMediaImportPreview>()>;

    explicit ZNMediaImportWindowController(QObject* parent = nullptr);
    ~ZNMediaImportWindowController() override;

    Document* znDocument() const { return m_document; }
    // Also where the force-close notification is observed from.
    void setZnDocument(Document* document);
    QWidget* parentWindow() const { return m_parentWindow; }
    void setParentWindow(QWidget* window) { m_parentWindow = window; }
    bool autostartImport() const { return m_autostartImport; }
    void setAutostartImport(bool on) { m_autostartImport = on; }
    const std::any& autostartOptions() const { return m_autostartOptions; }
    void setAutostartOptions(std::any options) { m_autostartOptions = std::move(options); }
    QString mediaURL() const { return m_mediaURL; }
    void setMediaURL(const QString& path) { m_mediaURL = path; }

    // Shows the sheet on the parent window; onEnd runs once with the return code when it ends.
    void beginSheet(EndHandler onEnd);
    void startLoadingMedia();
    void startImport();
    void cancelImport();
    // Any thread: stops loading and decoding and ends the sheet 0.5 s later.
    void finishImport();

    const std::vector<std::shared_ptr<ZNMediaTrack>>& tracks() const { return m_tracks; }
    double duration() const { return m_duration; }
    bool isCompleted() const { return m_completed.load(); }
    QString failureMessage() const;
    QString warningMessage() const;
    bool isCancelled() const { return m_cancelled.load(); }
    int returnCode() const;

    // The sheet's widgets; the window exists from construction.
    QDialog* window() const { return m_window; }
    QPushButton* importButton() const { return m_importButton; }
    QProgressBar* progressBar() const { return m_progressBar; }
    QTableView* trackTableView() const { return m_trackTableView; }

private:
    void buildWindow();
    void fail(const QString& message);
    void assetKeyLoaded(quint64 session, bool success, const QString& key);
    void continueWithLoadedAsset(quint64 session);
    void addRows();
    void checkReadiness();
    void startDecoding();
    void extractorFinished(quint64 session, const std::shared_ptr<ZNMediaTrack>& row, bool success);
    void updateTotalProgress();
    void endSheet();
    QString abbreviatedPath() const;

    QPointer<Document> m_document;
    QPointer<QWidget> m_parentWindow;
    QString m_mediaURL;
    bool m_autostartImport = false;
    std::any m_autostartOptions;

    // Parented to the document's window while shown, which may delete it first.
    QPointer<QDialog> m_window;
    QLabel* m_previewPlaceholder = nullptr;
    std::unique_ptr<ZNMediaImportPreview> m_preview;
    QTableView* m_trackTableView = nullptr;
    ZNMediaImportTrackTableModel* m_trackModel = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QPushButton* m_importButton = nullptr;

    std::shared_ptr<ZNMediaAsset> m_asset;
    ZNAssetImporter m_assetImporter;
    std::vector<std::shared_ptr<ZNMediaTrack>> m_tracks;
    std::vector<std::shared_ptr<ZNAudioTrackExtractor>> m_extractors;
    double m_duration = 0.0;

    mutable std::mutex m_messageMutex; // guards the two messages, written from any thread
    QString m_failureMessage;
    QString m_warningMessage;
    std::atomic_bool m_completed{false};
    std::atomic_bool m_cancelled{false};
    // Each load is a session; answers of an earlier one are dropped.
    quint64 m_session = 0;
    bool m_ending = false;
    bool m_noTrackAlertShown = false;
    EndHandler m_onEnd;
    DelayedCall m_autostart;
    DelayedCall m_endCall;
    ScopedObserver m_forceCloseObserver;
};
// The preview the sheet embeds; none without one (the playback subsystem provides it).
inline constexpr PartKey<ZNMediaImportWindowController::PreviewFactory> kZNMediaImportPreviewFactory{
    "mediaImportPreview"};

} // namespace zn
