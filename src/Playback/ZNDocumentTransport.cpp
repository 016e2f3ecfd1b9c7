/*
 * Connects one shell's project document to the timeline player. The ZNShellTransportDocument half
 * answers the player's questions from the document, its project and its settings, with a default
 * where there is no project. ZNDocumentTransport joins that half to the player: its constructor
 * chains itself into the document's save and restore hooks, then observes the document's
 * notifications. A document load or media change ends in reopenIfRequired, which compares the live
 * inputs and hands the current media URL to the player.
 */
#include "Playback/ZNDocumentTransport.h"

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Document/Document.h"
#include "Document/ZNAutoSaveManager.h"
#include "Document/ZNDocumentSheets.h"
#include "MainWindow/ZNDocumentCommandSet.h"
#include "MainWindow/ZNDocumentExtensions.h"
#include "MainWindow/ZNShellDocument.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectDefault.h"
#include "Models/ZNProjectSetting.h"
#include "Models/ZNWaveFormData.h"
#include "Playback/LiveFeed/ZNLiveFeedManager.h"
#include "Playback/ZNPlaybackNotifications.h"

#include <QPointer>

#include <utility>

namespace zn {

// Both members are references, so the shell and its document have to outlive this object,
// including the close() that the derived destructor runs.
ZNShellTransportDocument::ZNShellTransportDocument(ZNShellDocument& shell)
    : m_shell(shell), m_document(shell.document())
{
}

const void* ZNShellTransportDocument::notificationSender() const
{
    return m_document.notificationObject();
}

bool ZNShellTransportDocument::hasProject() const
{
    return m_document.project() != nullptr;
}

double ZNShellTransportDocument::masterStartOffsetTime() const
{
    // Without a project the time is 0.0, which a caller cannot tell from a project that starts at
    // zero; hasProject() makes the difference.
    return hasProject() ? m_document.project()->masterStartOffsetTime() : 0.0;
}

double ZNShellTransportDocument::projectStart() const
{
    return hasProject() ? m_document.project()->projectStart() : 0.0;
}

double ZNShellTransportDocument::projectEnd() const
{
    return hasProject() ? m_document.project()->projectEnd() : 0.0;
}

std::shared_ptr<ZNTimeCodeOption> ZNShellTransportDocument::timeCodeOption() const
{
    return hasProject() ? m_document.project()->timeCodeOption() : nullptr;
}

QString ZNShellTransportDocument::projectURI() const
{
    return hasProject() ? m_document.project()->objectId().uriRepresentation() : QString();
}

bool ZNShellTransportDocument::isLoopingEnabled() const
{
    // The document's commands keep the loop mode.
    auto* commands = m_shell.extension<ZNDocumentCommandSet>(QString::fromLatin1(kZNDocumentCommandsExtension));
    return commands && commands->isLoopingEnabled();
}

int ZNShellTransportDocument::timelineHeadFollowMode() const
{
    // Mode 2 answers for both gaps: no project setting to ask, and a setting that holds no mode.
    ZNProjectSetting* setting = hasProject() ? m_document.project()->setting() : nullptr;
    return setting ? int(setting->timelineHeadFollowMode().value_or(2)) : 2;
}

bool ZNShellTransportDocument::isUsingLiveFeed() const
{
    return m_document.isUsingLiveFeed();
}

bool ZNShellTransportDocument::usingRemoteMediaFile() const
{
    return m_document.usingRemoteMediaFile();
}

bool ZNShellTransportDocument::localRecordingMode() const
{
    return m_shell.localRecordingMode();
}

bool ZNShellTransportDocument::isHighPerformanceModeEnabled() const
{
    return m_document.isHighPerformanceModeEnabled();
}

bool ZNShellTransportDocument::shouldHandleMIDICommand() const
{
    ZNProjectSetting* setting = hasProject() ? m_document.project()->setting() : nullptr;
    return setting && setting->chaseExternalTimeCode().value_or(false);
}

void ZNShellTransportDocument::setCanSaveSnapshot(bool can)
{
    if (ZNAutoSaveManager* manager = m_document.autoSaveManager())
        manager->setCanSaveSnapshot(can);
}

std::optional<double> ZNShellTransportDocument::currentWaveformOrder() const
{
    // None covers a document without a context, without a media file in use, or without a waveform
    // for the default language; a waveform that has no order gives none as well.
    ObjectContext* context = m_document.managedObjectContext();
    ZNMediaFile* media = context ? ZNMediaFile::usingMediaFileInContext(context) : nullptr;
    if (!media)
        return std::nullopt;
    ZNWaveFormData* waveform =
        media->waveFormDataWithPreferredLanguage(ZNLanguage::currentDefaultLanguageInContext(context));
    return waveform ? waveform->order() : std::nullopt;
}

void ZNShellTransportDocument::showAlertMessage(const QString& title, const QString& message)
{
    m_document.sheets().showAlertMessageInformativeMessage(title, message);
}

QWidget* ZNShellTransportDocument::sheetWindow() const
{
    return m_shell.mainWindow();
}

void ZNShellTransportDocument::storeTimelineState(double headPosition, double scale, QPointF offset)
{
    ZNProjectDefault* defaults = hasProject() ? m_document.project()->projectDefault() : nullptr;
    if (!defaults)
        return;
    defaults->setTimelineHeadPosition(headPosition);
    defaults->setTimelineScaleValue(scale);
    // The offset is kept as text: (12.5, 40) becomes "{12.5, 40}". Plain %1 and %2 ignore the
    // locale, so the decimal sign stays a point and cannot be confused with the separating comma.
    defaults->setTimelineOffsetValue(QStringLiteral("{%1, %2}").arg(offset.x()).arg(offset.y()));
}

std::optional<double> ZNShellTransportDocument::storedTimelineScale() const
{
    ZNProjectDefault* defaults = hasProject() ? m_document.project()->projectDefault() : nullptr;
    // An invalid value would convert to 0.0, so it is turned into none first; the caller can then
    // leave its zoom alone.
    if (!defaults || !defaults->timelineScaleValue().isValid())
        return std::nullopt;
    return defaults->timelineScaleValue().toDouble();
}

// The shared manager is asked only while the document uses the live feed: projects without it
// never start the capture devices.
bool ZNShellTransportDocument::hasVideoInput() const
{
    return isUsingLiveFeed() && ZNLiveFeedManager::sharedInstance().hasVideoInput();
}

bool ZNShellTransportDocument::hasAudioInput() const
{
    return isUsingLiveFeed() && ZNLiveFeedManager::sharedInstance().hasAudioInput();
}

void ZNShellTransportDocument::turnOnAudio()
{
    if (isUsingLiveFeed())
        ZNLiveFeedManager::sharedInstance().turnOnAudio();
}

void ZNShellTransportDocument::turnOffAudio()
{
    if (isUsingLiveFeed())
        ZNLiveFeedManager::sharedInstance().turnOffAudio();
}

std::optional<QUrl> ZNShellTransportDocument::mediaURL() const
{
    ObjectContext* context = m_document.managedObjectContext();
    ZNMediaFile* media = context ? ZNMediaFile::usingMediaFileInContext(context) : nullptr;
    if (!media)
        return std::nullopt;
    // The media's current file comes first and its asset URL is the fallback; when neither exists
    // the result is still none, which reopenIfRequired passes on.
    std::optional<QUrl> url = media->currentMediaFileURL();
    if (!url)
        url = media->mediaAssetURL();
    return url;
}

namespace {

// Runs while the transport's bases are being built. ZNShellTransportDocument stands first in the
// base list, so document and liveFeed already point to a finished object, whereas transport points
// to a player whose constructor has not begun: its address may be stored here, but nothing may be
// called on it.
ZNTimelinePlayController::Environment environmentFor(ZNTransportDocument* document, ZNLiveFeedInputs* liveFeed,
                                                     Document& project, ZNTimelinePlayController* transport)
{
    ZNTimelinePlayController::Environment env;
    env.document = document;
    env.liveFeed = liveFeed;
    // Both parts are looked up once, here, so a provider registered later does not reach this
    // transport through its environment.
    env.hostLink = part(kZNTransportHostLink);
    // Called while the transport is being made: the manager may keep the reference, not use it.
    if (const ZNDocumentTransport::VideoWindowManagerMaker maker = part(kZNTransportVideoWindowManagerMaker))
        env.videoWindowManagerFactory = [maker, &project, transport] { return maker(project, *transport); };
    return env;
}

} // namespace

ZNDocumentTransport::ZNDocumentTransport(ZNShellDocument& shell)
    : ZNShellTransportDocument(shell), ZNTimelinePlayController(environmentFor(
                                           this, this, shell.document(), static_cast<ZNTimelinePlayController*>(this)))
{
    awakeFromNib();
    // Before every save (but a Save As) the timeline's zoom, scroll and play head go into the
    // project; once the window has loaded the zoom comes back, before the script selection does.
    Document::Hooks hooks = m_document.hooks();
    // The destructor does not put the former hooks back, so these can stay in the document after
    // the transport has gone. The QPointer is null by then, and just the previous hook runs.
    QPointer<ZNTimelinePlayController> self(this);
    // The capture moves the old hook out before the assignment replaces it, so hooks set earlier
    // by others stay in the chain. Here the previous one runs first; in beginRestoreUI it runs
    // last.
    hooks.storeInterfaceState = [self, previous = std::move(hooks.storeInterfaceState)] {
        if (previous)
            previous();
        if (self)
            self->updateTimelineDefaults();
    };
    hooks.beginRestoreUI = [self, previous = std::move(hooks.beginRestoreUI)] {
        if (self)
            self->restoreTimelineScale();
        if (previous)
            previous();
    };
    m_document.setHooks(std::move(hooks));
    // The timeline asks for the media in use when it builds its tracks; until it exists the
    // transport asks itself, and again whenever the document reloads its media (the settings
    // announce a live feed switch the same way).
    reopenIfRequired();
    // This and the observers below capture a bare this, so they must be gone before the transport
    // is; m_observers owns them.
    auto reopen = [this](const Notification&) { reopenIfRequired(); };
    NotificationCenter& center = NotificationCenter::defaultCenter();
    m_observers.emplace_back(
        center.addObserver(QStringLiteral("kZNDocumentDidLoadNotification"), notificationSender(), reopen));
    m_observers.emplace_back(center.addObserver(QStringLiteral("kZNDocumentMediaAssetDidChangeNotification"),
                                                notificationSender(), [this](const Notification& n) {
                                                    // A movie just imported is shown once it is open.
                                                    if (n.userInfo.value(QStringLiteral("imported")).toBool())
                                                        m_showImportedMovie = true;
                                                    // The flag is set before this call, so it is in
                                                    // place even if the file is opened, and announced,
                                                    // during it.
                                                    reopenIfRequired();
                                                }));
    m_observers.emplace_back(center.addObserver(QString::fromLatin1(kZNDidOpenMediaFileNotification),
                                                notificationSender(), [this](const Notification&) {
                                                    // The exchange clears the flag even when no window
                                                    // gets shown, so one import brings up the window
                                                    // once at most. A later opening, such as after a
                                                    // live feed switch, finds false and leaves a window
                                                    // the user closed alone.
                                                    if (!std::exchange(m_showImportedMovie, false))
                                                        return;
                                                    if (assetHasVideoTrack() && !isVideoWindowShown())
                                                        showVideoWindow();
                                                }));
}

void ZNDocumentTransport::reopenIfRequired()
{
    // The tuple starts as (false, false, false). Turning the live feed on with a camera but no
    // microphone gives (true, true, false), which differs and forces a new composition. While the
    // feed is off, both inputs read false, so plugging in a camera changes nothing.
    const std::tuple<bool, bool, bool> inputs{isUsingLiveFeed(), hasVideoInput(), hasAudioInput()};
    if (inputs != m_composedLiveInputs) {
        m_composedLiveInputs = inputs;
        // Without this the URL would match the one already open, and the player would see no
        // reason to open it again.
        setAssetURL(std::nullopt); // the same file, composed again
    }
    openAssetWithURLIfRequired(mediaURL());
}

ZNDocumentTransport::~ZNDocumentTransport()
{
    // Observers go first so that no notification sent during close() can reopen the media. The
    // player's base is then destroyed before the document half it reads from, the reverse of
    // construction.
    m_observers.clear();
    close();
}

void ZNDocumentTransport::registerMaker()
{
    ZNDocumentExtensions::registerMaker(QString::fromLatin1(kZNTransportExtension), [](ZNShellDocument& shell) {
        return std::make_unique<ZNDocumentTransport>(shell);
    });
}

} // namespace zn
