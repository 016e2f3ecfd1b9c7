#pragma once

#include "Playback/ZNTimelinePlayController.h"
#include "Platform/PartRegistry.h"

#include <tuple>

namespace zn {

class Document;
class ZNShellDocument;

// The transport of a shell's project document: the project and document states it reads come
// from the Document, and it opens the media file in use. While the document uses the live feed,
// the application's camera and microphone stand in for the media's picture and sound.
class ZNShellTransportDocument : public ZNTransportDocument, public ZNLiveFeedInputs {
public:
    explicit ZNShellTransportDocument(ZNShellDocument& shell);

    const void* notificationSender() const override;
    bool hasProject() const override;
    double masterStartOffsetTime() const override;
    double projectStart() const override;
    double projectEnd() const override;
    std::shared_ptr<ZNTimeCodeOption> timeCodeOption() const override;
    QString projectURI() const override;
    int timelineHeadFollowMode() const override;
    bool isUsingLiveFeed() const override;
    bool usingRemoteMediaFile() const override;
    bool localRecordingMode() const override;
    bool isHighPerformanceModeEnabled() const override;
    bool isLoopingEnabled() const override;
    bool shouldHandleMIDICommand() const override;
    void setCanSaveSnapshot(bool can) override;
    void setCanSyncNow(bool) override { } // no cloud synchronisation yet
    std::optional<double> currentWaveformOrder() const override;
    void showAlertMessage(const QString& title, const QString& message) override;
    QWidget* sheetWindow() const override;
    void storeTimelineState(double headPosition, double scale, QPointF offset) override;
    std::optional<double> storedTimelineScale() const override;

    bool hasVideoInput() const override;
    bool hasAudioInput() const override;
    void turnOnAudio() override;
    void turnOffAudio() override;

    // The file of the media in use; none without one.
    std::optional<QUrl> mediaURL() const;

protected:
    ZNShellDocument& m_shell;
    Document& m_document;
};

class ZNDocumentTransport final : private ZNShellTransportDocument, public ZNTimelinePlayController {
public:
    explicit ZNDocumentTransport(ZNShellDocument& shell);
    ~ZNDocumentTransport() override;

    // Registers the maker under kZNTransportExtension (the application, at start-up).
    static void registerMaker();
    // The video windows of each new transport: the video subsystem provides their maker
    // (kZNTransportVideoWindowManagerMaker), as this library cannot name it.
    using VideoWindowManagerMaker =
        std::function<std::unique_ptr<ZNVideoWindowManaging>(Document&, ZNTimelinePlayController&)>;

private:
    // Opens the media in use again when it changed, or when the live inputs that leave its
    // tracks out did.
    void reopenIfRequired();

    std::vector<ScopedObserver> m_observers;
    std::tuple<bool, bool, bool> m_composedLiveInputs; // live feed used, camera, microphone
    bool m_showImportedMovie = false;
};

inline constexpr PartKey<ZNDocumentTransport::VideoWindowManagerMaker> kZNTransportVideoWindowManagerMaker{
    "transportVideoWindowManagerMaker"};
// The link with the host application of every new transport; none: the transport plays alone.
// Not owned: the provider withdraws it before it goes.
inline constexpr PartKey<ZNTransportHostLink*> kZNTransportHostLink{"transportHostLink"};

} // namespace zn
