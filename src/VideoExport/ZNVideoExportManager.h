#pragma once

#include "MainWindow/ZNDocumentExtensions.h"
#include "MainWindow/ZNMainWindowDocument.h"
#include "Platform/PartRegistry.h"
#include "VideoExport/ZNAudioExportOption.h"
#include "VideoExport/ZNExportSource.h"
#include "VideoExport/ZNVideoExportOption.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace zn {

class Document;
class UserDefaults;
class ZNAudioExportOptionWindowController;
class ZNAudioExportTask;
class ZNShellDocument;
class ZNVideoExportOptionsWindowController;
class ZNVideoExportProgressWindowController;
class ZNVideoExportTask;
class ZNVideoOutputConfigurationHost;
class ZNVideoOutputConfigurationWindowController;
class ZNVideoWindowManaging;

// The document's movie and audio exports: options sheet, file panel, progress, the task, and
// the outcome (the file shown in the file manager, or the error presented and the partial file
// removed). One per document, made on first use. Main thread.
class ZNVideoExportManager : public ZNDocumentExtension, public ZNMainWindowMediaExports {
public:
    // What the manager reads of the project; the transport's values unless set (tests).
    struct Environment {
        std::function<std::optional<ZNExportSourceInfo>()> source;
        std::function<ZNVideoWindowManaging*()> videoWindowManager;
        UserDefaults* defaults = nullptr; // the standard defaults when null
    };
    using FrameRendererMaker =
        std::function<std::unique_ptr<ZNMovieFrameRenderer>(Document&, const ZNExportSourceInfo& source)>;

    explicit ZNVideoExportManager(ZNShellDocument& document);
    ZNVideoExportManager(ZNShellDocument& document, Environment environment);
    ~ZNVideoExportManager() override;

    static void registerMaker();
    // The renderer an export of the document uses for the video window's drawing method: the cue
    // layers painted over the picture for the default method, the registered OpenGL scene for
    // the others (the source's pictures alone when none is registered).
    static std::unique_ptr<ZNMovieFrameRenderer>
    makeMovieFrameRenderer(Document& document, const ZNExportSourceInfo& source, int drawingMethod);
    // Shows a written file in the desktop's file manager; tests record instead.
    static void setRevealer(std::function<void(const QString& path)> reveal);

    void exportVideo() override { showVideoExportOptionWindow(); }
    void exportAudioOnly() override { startAudioExport(); }
    void showVideoOutputConfiguration() override;

    void showVideoExportOptionWindow();
    void selectOutputLocation();
    void startVideoExportWithOption(const std::optional<ZNVideoExportOption>& option);
    void cancelExport();
    void startAudioExport();
    void selectAudioExportFileURL();
    void exportAudioOnlyTo(const QString& path);
    // The sound half of the export for sync analysis, in the format the audio options sheet
    // stored, its extension taking that format's.
    void exportAudioForAnalysisTo(const QString& path) override;
    // The audio options sheet of the export for sync analysis: it stores the choice that
    // exportAudioForAnalysisTo reads.
    void chooseAudioFormatForAnalysis(std::function<void()> then) override;

    ZNVideoExportOptionsWindowController* optionsWindow() const;
    ZNAudioExportOptionWindowController* audioExportOptionsWindow() const;
    ZNVideoExportProgressWindowController* progressWindow() const;
    bool isExporting() const { return m_exportTask != nullptr || m_audioExportTask != nullptr; }
    const ZNAudioExportOption& audioOnlyExportOption() const { return m_audioOnlyExportOption; }

private:
    std::optional<ZNExportSourceInfo> sourceInfo() const;
    ZNVideoWindowManaging* videoWindowManager() const;
    QWidget* window() const;
    void presentError(const ZNError& error);
    void runAudioExport(const QString& path);
    // Shows the audio options sheet; on OK keeps its option and runs `next` on the next turn.
    void showAudioOptions(std::function<void()> next);
    static void reveal(const QString& path);
    // The video window the export closed opens again once the export ends or is given up.
    void reopenVideoWindowIfClosedForExport();

    QPointer<ZNShellDocument> m_document;
    Environment m_environment;
    UserDefaults* m_defaults = nullptr;
    std::optional<ZNVideoExportOption> m_exportOption;
    QString m_videoExportURL;
    std::shared_ptr<ZNVideoExportTask> m_exportTask;
    bool m_videoWindowClosedForExport = false;
    QPointer<ZNVideoExportProgressWindowController> m_progressWindow;
    QPointer<ZNVideoExportOptionsWindowController> m_optionsWindow;
    ZNAudioExportOption m_audioOnlyExportOption;
    std::shared_ptr<ZNAudioExportTask> m_audioExportTask;
    QPointer<ZNAudioExportOptionWindowController> m_audioOptionsWindow;
    std::unique_ptr<ZNVideoOutputConfigurationHost> m_configurationHost;
    QPointer<ZNVideoOutputConfigurationWindowController> m_configurationWindow;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0); // watched by queued steps
};
// Who draws the movie's frames; the source's pictures alone unless provided.
inline constexpr PartKey<ZNVideoExportManager::FrameRendererMaker> kZNMovieFrameRendererMaker{"movieFrameRenderer"};

} // namespace zn
