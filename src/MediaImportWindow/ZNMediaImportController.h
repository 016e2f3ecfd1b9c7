#pragma once

#include "Common/Timecode/ZNFramesPerSecondOption.h"
#include "Models/ZNModelNotifications.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QWidget;

namespace zn {

class Document;
class ZNMediaFile;
class ZNMediaImportWindowController;
class ZNMediaTrack;

// Auto-start options naming the sheet rows whose audio a reload stores (positions from 0,
// video rows first).
using ZNMediaTrackIndexSet = std::set<int>;

// One media import for a document: asks for a file, warns about network shares, shows the import
// sheet and writes a completed import into the project as a media file with one waveform per
// decoded audio track, then compares the media's frame rate with the project's. The document
// keeps one and reuses it. Main thread.
class ZNMediaImportController : public QObject {
public:
    using CompletionBlock = std::function<void(bool success, ZNMediaImportController* controller)>;

    explicit ZNMediaImportController(Document* document, QObject* parent = nullptr);
    ~ZNMediaImportController() override;

    Document* znDocument() const { return m_document; }
    QWidget* windowForSheet() const { return m_windowForSheet; }
    void setWindowForSheet(QWidget* window) { m_windowForSheet = window; }
    // Before an import: the file to replace (reload or relocate), or null for a new one. After a
    // completed import: the new file.
    ZNMediaFile* mediaFile() const { return m_mediaFile; }
    void setMediaFile(ZNMediaFile* file) { m_mediaFile = file; }
    bool shouldAutoStartImportProcess() const { return m_shouldAutoStart; }
    void setShouldAutoStartImportProcess(bool on) { m_shouldAutoStart = on; }
    const std::any& autoStartOptions() const { return m_autoStartOptions; }
    void setAutoStartOptions(std::any options) { m_autoStartOptions = std::move(options); }
    const std::optional<ZNMediaTrackIndexSet>& indexOfTracksToReload() const { return m_indexOfTracksToReload; }

    void startImportSessionWithCompletionBlock(CompletionBlock completion);
    void showMediaImportSheetWithURL(const QString& path, CompletionBlock completion);
    void startImportSession();
    void showMediaImportSheetWithURL(const QString& path);

    // Stores a completed import in the project's main context.
    void loadMediaTracks(const std::vector<std::shared_ptr<ZNMediaTrack>>& rows, const QString& path);
    // Stores one row; true when it was a video row.
    bool loadTrack(const ZNMediaTrack& row, int index, ZNMediaFile* mediaFile);
    void validateProjectFrameRateAndMediaFileFrameRate(ZNMediaFile* mediaFile);

    // The option a media rate stands for: the entry of the standard list that counts at the same
    // exact rate, or an option of that exact rate (59.94, 50), or, for a rate outside the table of
    // exact rates, one of the rate as it is.
    static ZNFramesPerSecondOption frameRateOptionForMediaRate(float frameRate);

    ZNMediaImportWindowController* mediaImportWindowController() const { return m_sheet.get(); }

private:
    void sheetEnded(int returnCode, const QString& path);
    void complete(bool success);

    QPointer<Document> m_document;
    QPointer<QWidget> m_windowForSheet;
    ZNMediaFile* m_mediaFile = nullptr;
    bool m_shouldAutoStart = false;
    std::any m_autoStartOptions;
    CompletionBlock m_completion;
    std::unique_ptr<ZNMediaImportWindowController> m_sheet;
    std::optional<ZNMediaTrackIndexSet> m_indexOfTracksToReload;
};

} // namespace zn
