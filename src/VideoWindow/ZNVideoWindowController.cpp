/*
 * Builds what the layer-drawn video window shows and keeps it in step with the document, the live
 * feed and the player layer. Loading the window stacks the views, joins them to the overlay
 * controller and starts observing device and media changes, so the manager and the overlay
 * controller have to be set before that. Later notices take two paths: a media change rechecks the
 * background picture, and a device change reloads the feed and warns the user. The views belong to
 * the window and are held through QPointer, so methods that can run before loading test them
 * first.
 */
#include "VideoWindow/ZNVideoWindowController.h"

#include "Document/Document.h"
#include "Document/ZNDocumentSheets.h"
#include "Platform/UserDefaults.h"
#include "VideoOverlays/ZNTextOverlayView.h"
#include "VideoOverlays/ZNVideoOverlayController.h"
#include "VideoWindow/VideoWindowLog.h"
#include "VideoWindow/ZNVideoLayerHostingView.h"
#include "VideoWindow/ZNVideoWindowManager.h"

#include <QGridLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

namespace zn {

namespace {

// Shown for media without a picture.
QPixmap backgroundPicture()
{
    // The size is only a drawing canvas, since the label that shows the pixmap scales it to the
    // window.
    QImage image(640, 400, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 0, image.height());
    gradient.setColorAt(0, QColor(40, 44, 52));
    gradient.setColorAt(1, QColor(12, 13, 16));
    painter.fillRect(image.rect(), gradient);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(200, 200, 210));
    QFont font = painter.font();
    font.setPixelSize(120);
    painter.setFont(font);
    // Moving both edges up by 40 shifts the centre from y 200 to y 160, which leaves room for the
    // caption.
    painter.drawText(image.rect().adjusted(0, -40, 0, -40), Qt::AlignCenter, QStringLiteral("\u266A"));
    font.setPixelSize(22);
    painter.setFont(font);
    // Only the top edge moves here, so the text is centred between y 140 and y 400, at about y
    // 270, below the note.
    painter.drawText(image.rect().adjusted(0, 140, 0, 0), Qt::AlignHCenter | Qt::AlignVCenter,
                     QObject::tr("No picture in this media"));
    return QPixmap::fromImage(image);
}

} // namespace

ZNVideoWindowController::ZNVideoWindowController(UserDefaults* defaults, QObject* parent)
    : ZNVideoWindowBaseController(defaults, parent)
{
}

ZNVideoWindowController::~ZNVideoWindowController()
{
    qCInfo(lcVideoWindow, "ZNVideoWindowController Dealloc %p", static_cast<void*>(this));
    m_alert.cancel();
}

void ZNVideoWindowController::setVideoWindowManager(ZNVideoWindowManager* manager)
{
    ZNVideoWindowBaseController::setVideoWindowManager(manager);
    // Once the view exists it needs the new manager's document and feed at once; before loading,
    // awakeFromNib() hands them over instead.
    if (m_avPlayerView && manager)
        m_avPlayerView->setZnDocument(manager->znDocument(), manager->liveFeed());
}

void ZNVideoWindowController::awakeFromNib()
{
    // The window's content: picture, background, overlays, event view, loading panel, bottom up.
    ZNVideoWindow* w = window();
    auto* grid = new QGridLayout(w);
    grid->setContentsMargins(0, 0, 0, 0);
    m_avPlayerView = new ZNVideoLayerHostingView(&defaults(), w);
    m_backgroundView = new QLabel(w);
    m_backgroundView->setPixmap(backgroundPicture());
    m_backgroundView->setScaledContents(true);
    m_textOverlayView = new ZNTextOverlayView(w);
    m_eventView = new ZNVideoOverlayEventView(w);
    m_loadingView = new QWidget(w);
    // All four views share one cell, so each fills the window and the order in which they were
    // made decides which lies on top.
    for (QWidget* view : {static_cast<QWidget*>(m_avPlayerView), static_cast<QWidget*>(m_backgroundView),
                          static_cast<QWidget*>(m_textOverlayView), static_cast<QWidget*>(m_eventView)})
        grid->addWidget(view, 0, 0);
    // The alignment keeps the panel at its own fixed size in the middle instead of stretching it
    // over the cell.
    grid->addWidget(m_loadingView, 0, 0, Qt::AlignCenter);

    // The picture is left out under what the overlays paint opaquely over it; both views are
    // painted in one pass, the picture first.
    m_avPlayerView->setCoverProvider([picture = m_avPlayerView, overlays = m_textOverlayView] {
        std::vector<QRect> rects;
        // Positions in the two views can be compared only through a common window, so a missing or
        // hidden overlay view, or one in another window, covers nothing.
        if (!picture || !overlays || !overlays->isVisible() || overlays->window() != picture->window())
            return rects;
        // The offset turns overlay coordinates into picture coordinates: with the picture at y 20
        // and the overlays at y 0 it is -20, so a rectangle at y 50 in the overlays lies at y 30
        // in the picture.
        const QPoint offset =
            overlays->mapTo(overlays->window(), QPoint()) - picture->mapTo(picture->window(), QPoint());
        rects = overlays->opaqueRects();
        for (QRect& rect : rects)
            rect.translate(offset);
        return rects;
    });

    ZNVideoWindowBaseController::awakeFromNib();
    m_avPlayerView->prepare();
    ZNVideoWindowManager* manager = videoWindowManager();
    m_avPlayerView->setZnDocument(manager ? manager->znDocument() : nullptr, manager ? manager->liveFeed() : nullptr);
    // The feed hands this view to the camera when previewing starts, and
    // captureDeviceConnectionDidChange() compares against it to see whether the preview is still
    // here.
    if (ZNLiveFeed* feed = manager ? manager->liveFeed() : nullptr)
        feed->currentPreviewLayerHolderView = m_avPlayerView.data();
    setupOverlayController();
    setupLoadingView();
}

void ZNVideoWindowController::setupOverlayController()
{
    // setOverlayController() only stores the pointer; the views are joined to it here, during
    // loading, so it has to be set by then.
    if (!m_overlayController)
        return;
    m_overlayController->setTextOverlayView(m_textOverlayView);
    m_overlayController->prepare();
    m_overlayController->setEventView(m_eventView);
}

void ZNVideoWindowController::setupLoadingView()
{
    // The name has to match the selector in the style sheet below, which confines the grey
    // background and round corners to the panel and keeps them off the progress bar.
    m_loadingView->setObjectName(QStringLiteral("videoLoadingPanel"));
    m_loadingView->setFixedSize(120, 60);
    m_loadingView->setAutoFillBackground(true);
    m_loadingView->setStyleSheet(
        QStringLiteral("#videoLoadingPanel { background: rgba(128,128,128,178); border-radius: 10px; }"));
    auto* layout = new QVBoxLayout(m_loadingView);
    auto* indicator = new QProgressBar(m_loadingView);
    indicator->setRange(0, 0); // spinning
    indicator->setTextVisible(false);
    layout->addWidget(indicator);
    m_loadingView->hide();
}

void ZNVideoWindowController::windowDidLoad()
{
    ZNVideoWindowBaseController::windowDidLoad();
    m_shouldDetectCaptureDeviceChanges = true;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    ZNVideoWindowManager* manager = videoWindowManager();
    const ZNLiveFeed* feed = manager ? manager->liveFeed() : nullptr;
    m_observers.emplace_back(
        center.addObserver(QString::fromLatin1(ZNLiveFeedManagerDeviceConnectionDidChangeNotification),
                           feed ? feed->notificationSender() : nullptr,
                           [this](const Notification&) { captureDeviceConnectionDidChange(); }));
    const Document* document = manager ? manager->znDocument() : nullptr;
    if (document)
        m_observers.emplace_back(center.addObserver(QString::fromLatin1(kZNDocumentMediaAssetDidChangeNotification),
                                                    document->notificationSender(),
                                                    [this](const Notification&) { mediaFileDidChange(); }));
    // A layer chosen before the window existed could not be delivered, because replacePlayerView()
    // returns without a view; it is picked up here.
    if (manager && m_avPlayerView->playerLayer() != manager->playerLayer())
        m_avPlayerView->updateLayerWithPlayerLayer(manager->playerLayer());
}

void ZNVideoWindowController::replacePlayerView()
{
    // Before the window is loaded there is no view to hand the layer to; loading does it.
    if (!m_avPlayerView)
        return;
    if (ZNVideoWindowManager* manager = videoWindowManager())
        m_avPlayerView->updateLayerWithPlayerLayer(manager->playerLayer());
}

bool ZNVideoWindowController::configForReopenWindow()
{
    // The layer is handed over again because the player may have been switched while the window
    // was closed.
    replacePlayerView();
    return true;
}

// The player layer here draws what the player has decoded when it is painted; unlike a layer that
// follows its player, it must be asked again once a finished seek has a new frame.
bool ZNVideoWindowController::render()
{
    if (!m_avPlayerView)
        return false;
    // This only schedules a repaint, so several requests before the next paint cost one drawing.
    m_avPlayerView->update();
    return true;
}

bool ZNVideoWindowController::prepareAfterOpenWindow()
{
    if (m_overlayController)
        m_overlayController->prepareLayers();
    return true;
}

void ZNVideoWindowController::showLoadingIndicator()
{
    // Asking for the window loads it on first use, which creates the panel used next.
    window();
    m_loadingView->show();
    m_loadingView->raise();
}

void ZNVideoWindowController::hideLoadingIndicator()
{
    if (m_loadingView)
        m_loadingView->hide();
}

void ZNVideoWindowController::syncBackgroundState()
{
    syncBackgroundViewHiddenStatus();
}

void ZNVideoWindowController::syncBackgroundViewHiddenStatus()
{
    if (!m_backgroundView)
        return;
    ZNVideoWindowManager* manager = videoWindowManager();
    ZNLiveFeed* feed = manager ? manager->liveFeed() : nullptr;
    // One reason is enough to hide the background: a live feed, the overlay window setting or a
    // video track. An audio-only file with the feed and the setting off meets none, so the
    // background is shown.
    const bool hide = (feed && feed->isUsingLiveFeed()) ||
                      defaults().boolForKey(QStringLiteral("zn_use_overlay_video_window")) ||
                      (manager && manager->hasVideoTrack());
    m_backgroundView->setHidden(hide);
    m_avPlayerView->updateLayer();
}

void ZNVideoWindowController::mediaFileDidChange()
{
    // The check waits for the next turn, when the other observers of the notification have run,
    // and the guarded pointer covers a controller deleted in between.
    mainQueue().nextTurn([self = QPointer<ZNVideoWindowController>(this)] {
        if (self)
            self->syncBackgroundViewHiddenStatus();
    });
}

void ZNVideoWindowController::captureDeviceConnectionDidChange()
{
    ZNVideoWindowManager* manager = videoWindowManager();
    ZNLiveFeed* feed = manager ? manager->liveFeed() : nullptr;
    // Changes matter only while the document uses the live feed and this window's view holds the
    // preview; past this test the manager cannot be null, since the feed came from it.
    if (!m_shouldDetectCaptureDeviceChanges || !feed || !feed->isUsingLiveFeed() ||
        feed->currentPreviewLayerHolderView != m_avPlayerView.data())
        return;
    // The lists are reloaded first so that the earlier choice is looked up among the devices
    // present now, and only then is the picture attached again.
    feed->reloadDevices();
    feed->reselectDeviceFromPreviousResult();
    manager->forceToReloadVideoWindow();
    // Restarting the delay merges a burst into one alert: changes at 0 and 0.05 seconds give a
    // single message at 0.15.
    m_alert.cancel();
    m_alert = mainQueue().after(0.1, [self = QPointer<ZNVideoWindowController>(this)] {
        Document* document = self && self->videoWindowManager() ? self->videoWindowManager()->znDocument() : nullptr;
        if (!document)
            return;
        document->sheets().showAlertMessageInformativeMessage(
            tr("Input Device Connection Changed"),
            tr("Zarnel detected video or audio input device connection changes. Please make sure if the devices are "
               "connected or check your Project Settings."));
    });
}

} // namespace zn
