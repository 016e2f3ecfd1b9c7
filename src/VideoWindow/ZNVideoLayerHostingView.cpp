/*
 * Paints the video window's picture from a small tree of layers: a black root that holds the
 * player's layer or a live preview layer. prepare builds the root, setZnDocument supplies the
 * document and feed, and updateLayer chooses which layer to hang in the root. Later resizes,
 * changed defaults and project notifications move the player layer through layoutPlayerLayer,
 * which takes its place from playerFrame. Painting pulls the player's current frame, and when a
 * player with a video track has none yet, a timer paints again until one comes.
 */
#include "VideoWindow/ZNVideoLayerHostingView.h"

#include "Document/Document.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectSetting.h"
#include "Platform/Layers/LayerTransaction.h"
#include "Platform/UserDefaults.h"
#include "VideoWindow/ZNVideoOutput.h"

#include <QPainter>
#include <QRegion>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <utility>

namespace zn {

namespace {
const QString kReserveSpaceForBandsKey = QStringLiteral("reserve_space_for_bands");
const QString kVideoSizeMultKey = QStringLiteral("zn_video_size_mult");
constexpr int kFrameWaitMilliseconds = 40;
// 4 s: as long as a seek usually takes to bring its frame. A movie on a slow disk or share may
// take longer: it is asked for twice a second after that (empty time in a composition never has
// a frame, and asking at the picture's pace for ever would repaint for nothing).
constexpr int kMaxFrameWaits = 100;
constexpr int kSlowFrameWaitMilliseconds = 500;

void drawUpright(QPainter& painter, const QImage& image, const QRectF& rect)
{
    LayerCompositor::drawUpright(painter, image, rect);
}
} // namespace

ZNPlayerLayer::ZNPlayerLayer()
{
    // Opaque: the layer paints its own black around (or instead of) the picture, so the view's
    // black background under it is not drawn as well.
    setOpaque(true);
    setPainter([](QPainter& painter, const Layer& layer) { static_cast<const ZNPlayerLayer&>(layer).draw(painter); });
}

// Fetches the frame once, then draws it by the cheapest route the covers and the transform allow:
// whole, copied part by part, or whole under a clip for each part. It is const because painting
// sees the layer as const, so the waiting flag and the covers it changes are mutable.
void ZNPlayerLayer::draw(QPainter& painter) const
{
    const QRectF bounds = this->bounds();
    const QImage frame = m_player ? m_player->frameForNow() : QImage();
    // A player without a video track is not waiting: its picture stays black and asks for no
    // repaint.
    m_waitingForFrame = frame.isNull() && m_player && m_player->hasVideoTrack();
    const auto drawAll = [&] {
        if (frame.isNull()) {
            painter.fillRect(bounds, Qt::black);
            return;
        }
        // A 640x480 frame in bounds of 1920x1080 is fitted to 1440x1080 at x 240. The left bar
        // then runs from 0 to 241 and the right one from 1679 to 1920, and no bar is drawn above
        // or below.
        const QRectF picture = fittedRect(QSizeF(frame.size()), bounds);
        // The bars reach a pixel under the picture, so that its smoothed edge lies on black.
        const QRectF under = picture.adjusted(1, 1, -1, -1);
        if (picture.top() > bounds.top() + 0.5)
            painter.fillRect(QRectF(bounds.left(), bounds.top(), bounds.width(), under.top() - bounds.top()),
                             Qt::black);
        if (picture.bottom() < bounds.bottom() - 0.5)
            painter.fillRect(QRectF(bounds.left(), under.bottom(), bounds.width(), bounds.bottom() - under.bottom()),
                             Qt::black);
        if (picture.left() > bounds.left() + 0.5)
            painter.fillRect(QRectF(bounds.left(), bounds.top(), under.left() - bounds.left(), bounds.height()),
                             Qt::black);
        if (picture.right() < bounds.right() - 0.5)
            painter.fillRect(QRectF(under.right(), bounds.top(), bounds.right() - under.right(), bounds.height()),
                             Qt::black);
        drawUpright(painter, frame, picture);
    };
    const QTransform t = painter.transform();
    // Taking the covers out here empties the member on every route below, so they cannot leave
    // holes in a later drawing.
    const std::vector<QRect> covered = std::exchange(m_covered, {});
    // The covers are upright pixel rectangles, so they can be cut out only while the transform
    // does no more than move and scale.
    if (covered.empty() || t.type() > QTransform::TxScale || !LayerCompositor::coversHold(painter)) {
        drawAll();
        return;
    }
    // Copying the picture where it is painted over costs as much as the cover itself; covers
    // too thin to pay for cutting the picture around them are ignored.
    const QRectF device = t.mapRect(bounds).normalized();
    // Rounded outward to whole pixels. A QRect made from two points includes the second one, hence
    // the -1: a right edge at 99.5 rounds up to 100, and the last pixel is 99.
    QRegion shown(QRect(QPoint(int(std::floor(device.left())), int(std::floor(device.top()))),
                        QPoint(int(std::ceil(device.right())) - 1, int(std::ceil(device.bottom())) - 1)));
    for (const QRect& cover : covered)
        if (LayerCompositor::worthCuttingAround(cover))
            shown -= cover;
    // A frame that fills the layer at its own size on whole pixels is copied part by part; any
    // other is drawn whole under each part as a clip, which costs a painter state per part.
    const QRectF picture = frame.isNull() ? QRectF() : t.mapRect(fittedRect(QSizeF(frame.size()), bounds)).normalized();
    const QPoint at(int(std::round(picture.left())), int(std::round(picture.top())));
    // All three must agree: the picture fills the layer, is as large as the frame in pixels, and
    // starts on a whole pixel. Only then can a part be copied from the frame by shifting it by the
    // picture's corner.
    if (!frame.isNull() && picture == QRectF(device) && picture == QRectF(at, QSizeF(frame.size()))) {
        painter.resetTransform();
        for (const QRect& part : shown)
            painter.drawImage(part.topLeft(), frame, part.translated(-at));
        painter.setTransform(t);
        return;
    }
    for (const QRect& part : shown) {
        painter.save();
        // The part is in device pixels, so the clip is set without the transform; drawAll works in
        // layer coordinates and needs it back. The restore drops this clip before the next part
        // intersects its own.
        painter.resetTransform();
        painter.setClipRect(part, Qt::IntersectClip);
        painter.setTransform(t);
        drawAll();
        painter.restore();
    }
}

// Either size being empty gives an empty rectangle at the centre of the bounds.
QRectF ZNPlayerLayer::fittedRect(const QSizeF& frame, const QRectF& bounds)
{
    if (frame.isEmpty() || bounds.isEmpty())
        return QRectF(bounds.center(), QSizeF(0, 0));
    const QSizeF fitted = frame.scaled(bounds.size(), Qt::KeepAspectRatio);
    return QRectF(bounds.center().x() - fitted.width() / 2, bounds.center().y() - fitted.height() / 2, fitted.width(),
                  fitted.height());
}

ZNVideoLayerHostingView::ZNVideoLayerHostingView(UserDefaults* defaults, QWidget* parent)
    : QWidget(parent), m_defaults(defaults ? defaults : &UserDefaults::standard())
{
    // Qt no longer clears the widget before a paint, so paintEvent has to fill all of it; the
    // black root does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_frameWait.setSingleShot(true);
    connect(&m_frameWait, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

ZNVideoLayerHostingView::~ZNVideoLayerHostingView() = default;

// Call this before updateLayer, which does nothing without a root; until then paintEvent fills the
// view with black.
void ZNVideoLayerHostingView::prepare()
{
    m_root = Layer::create();
    m_root->setAnchorPoint({0, 0});
    m_root->setBackgroundColor(Qt::black);
    m_root->setFrame(QRectF(QPointF(0, 0), QSizeF(size())));
    // m_context is the receiver, and it is declared last and so destroyed first: the connection
    // ends before the other members go.
    QObject::connect(m_defaults, &UserDefaults::valueChanged, &m_context, [this] { userDefaultsDidChange(); });
    m_settingsObserver = ScopedObserver(NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("kZNProjectScrollingTextSettingDidChangeNotification"), nullptr,
        [this](const Notification& n) { projectSettingsDidChange(n); }));
}

// Keeps plain pointers, so the document and the feed must outlive their use here. The current band
// setting and bar size are recorded so that only a later difference counts as a change.
void ZNVideoLayerHostingView::setZnDocument(Document* document, ZNLiveFeed* liveFeed)
{
    m_document = document;
    m_liveFeed = liveFeed;
    m_prevReserveBottomSpace = m_defaults->boolForKey(kReserveSpaceForBandsKey);
    m_prevScrollingTextHeight = barSize();
}

// The bar's size as a fraction of the view's height, as playerFrame uses it; 0 when there is no
// document, project, setting or stored value.
float ZNVideoLayerHostingView::barSize() const
{
    const ZNProject* project = m_document ? m_document->project() : nullptr;
    const ZNProjectSetting* setting = project ? project->currentSetting() : nullptr;
    return setting ? float(setting->videoScrollTextBarSize().value_or(0)) : 0.0f;
}

void ZNVideoLayerHostingView::updateLayerWithPlayerLayer(const ZNPlayerLayerPtr& playerLayer)
{
    if (playerLayer != m_playerLayer)
        m_playerLayer = playerLayer;
    updateLayer();
}

// Brings the root in line with the source in use. A live feed with video input shows the preview;
// a live feed without one shows the player layer in its place; with no live feed the player layer
// is shown if it has a player.
void ZNVideoLayerHostingView::updateLayer()
{
    if (!m_root)
        return;
    auto tx = LayerTransaction::disabled();
    auto showPlayer = [this] {
        if (!m_playerLayer)
            return;
        layoutPlayerLayer();
        m_root->addSublayer(m_playerLayer);
        m_playerLayer->removeAllAnimations();
    };
    if (m_liveFeed && m_liveFeed->isUsingLiveFeed()) {
        if (m_playerLayer)
            m_playerLayer->removeFromSuperlayer();
        m_liveFeed->currentPreviewLayerHolderView = this;
        if (!m_liveFeed->hasVideoInput()) {
            if (m_previewLayer)
                m_previewLayer->removeFromSuperlayer();
            showPlayer();
        } else {
            if (!m_previewLayer) {
                m_previewLayer = Layer::create();
                // The painter keeps the feed's pointer for as long as the layer lives, so the feed
                // has to outlive it. A null preview frame draws nothing and leaves the root's
                // background.
                m_previewLayer->setPainter([feed = m_liveFeed](QPainter& painter, const Layer& layer) {
                    const QImage frame = feed->previewFrame();
                    if (!frame.isNull())
                        drawUpright(painter, frame, ZNPlayerLayer::fittedRect(QSizeF(frame.size()), layer.bounds()));
                });
            }
            m_previewLayer->setFrame(m_root->bounds());
            m_root->addSublayer(m_previewLayer);
        }
        m_liveFeed->startPreviewing();
    } else {
        if (m_liveFeed)
            m_liveFeed->stopPreviewing();
        if (m_previewLayer)
            m_previewLayer->removeFromSuperlayer();
        if (m_playerLayer && m_playerLayer->player())
            showPlayer();
    }
    update();
}

// Bands take the bar's fraction twice, and y points up, so the picture sits against the top edge.
// In 1000x500 with a bar of 0.1 the height is 400 and y is 100; with a multiplier of 0.5 as well
// it is 500x200 at x 250, y 300. Without bands the same multiplier gives 500x250 centred at x 250,
// y 125. A multiplier of 0 leaves no picture.
QRectF ZNVideoLayerHostingView::playerFrame(const QRectF& bounds, bool reserveSpaceForBands, float sizeMultiplier,
                                            float barSize)
{
    const double W = bounds.width();
    const double H = bounds.height();
    const double m = sizeMultiplier;
    if (reserveSpaceForBands) {
        double h = std::max(0.0, (1 - 2 * double(barSize)) * H);
        double w = W;
        double left = bounds.x();
        if (sizeMultiplier != 1.0f) {
            h *= m;
            w = m * W;
            left = (W - m * W) * 0.5;
        }
        return QRectF(left, H - h, w, h);
    }
    if (sizeMultiplier != 1.0f)
        return QRectF(bounds.center().x() - m * W / 2, bounds.center().y() - m * H / 2, m * W, m * H);
    return bounds;
}

void ZNVideoLayerHostingView::layoutPlayerLayer()
{
    if (!m_playerLayer || !m_root)
        return;
    auto tx = LayerTransaction::disabled();
    m_playerLayer->setFrame(playerFrame(m_root->bounds(), m_defaults->boolForKey(kReserveSpaceForBandsKey),
                                        float(m_defaults->doubleForKey(kVideoSizeMultKey)), barSize()));
    m_playerLayer->removeAllAnimations();
}

// Follows the choice made in updateLayer: true when the player layer is the one to show. With a
// live feed it can be true without a player layer, which layoutPlayerLayer checks for itself.
bool ZNVideoLayerHostingView::somethingToPlace() const
{
    if (m_liveFeed && m_liveFeed->isUsingLiveFeed())
        return !m_liveFeed->hasVideoInput();
    return m_playerLayer && m_playerLayer->player();
}

// Needed only with band space, where the height depends on the bar's fraction; otherwise
// resizeEvent has already stretched the frame.
void ZNVideoLayerHostingView::boundsDidChange()
{
    if (m_defaults->boolForKey(kReserveSpaceForBandsKey) && somethingToPlace())
        layoutPlayerLayer();
}

// Runs for a change of any default, so it compares the band setting with the remembered one and
// ignores the rest. A new size multiplier is picked up at the next layout.
void ZNVideoLayerHostingView::userDefaultsDidChange()
{
    const bool reserve = m_defaults->boolForKey(kReserveSpaceForBandsKey);
    if (reserve == m_prevReserveBottomSpace)
        return;
    m_prevReserveBottomSpace = reserve;
    if (somethingToPlace())
        layoutPlayerLayer();
    update();
}

void ZNVideoLayerHostingView::projectSettingsDidChange(const Notification&)
{
    const float size = barSize();
    if (size == m_prevScrollingTextHeight)
        return;
    boundsDidChange();
    m_prevScrollingTextHeight = size;
    update();
}

// When hidden, the view no longer promises Qt to paint every pixel, and the root turns transparent
// so that what lies behind can show.
void ZNVideoLayerHostingView::setVideoLayerHidden(bool hidden)
{
    m_videoLayerHidden = hidden;
    setAttribute(Qt::WA_OpaquePaintEvent, !hidden);
    if (m_root)
        m_root->setBackgroundColor(hidden ? QColor(Qt::transparent) : QColor(Qt::black));
    if (m_playerLayer)
        m_playerLayer->setHidden(hidden);
    update();
}

void ZNVideoLayerHostingView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!m_root)
        return;
    auto tx = LayerTransaction::disabled();
    // Read before the root takes its new size, as the difference between the two is what the
    // player layer grows by. From 800x600 to 1000x700, a layer that filled the view gains 200x100
    // and fills it again.
    const QSizeF old = m_root->bounds().size();
    m_root->setFrame(QRectF(QPointF(0, 0), QSizeF(event->size())));
    // Without band space the picture follows the view as a width- and height-sizable layer.
    if (m_playerLayer && !old.isEmpty()) {
        const QRectF f = m_playerLayer->frame();
        m_playerLayer->setFrame(QRectF(f.topLeft(), f.size() + (QSizeF(event->size()) - old)));
    } else if (somethingToPlace()) {
        layoutPlayerLayer(); // the first real size
    }
    if (m_previewLayer)
        m_previewLayer->setFrame(m_root->bounds());
    // Last, so that with band space the computed place replaces the stretched one.
    boundsDidChange();
}

void ZNVideoLayerHostingView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!m_root) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    // Source mode writes transparent pixels as they are; blended in the default mode, they would
    // leave the old pixels in place.
    if (m_videoLayerHidden)
        painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (m_playerLayer)
        m_playerLayer->setCoveredRects(m_coverProvider && !m_videoLayerHidden ? m_coverProvider()
                                                                              : std::vector<QRect>());
    m_compositor.render(painter, *m_root, QSizeF(size()), LayerTransaction::now());
    if (m_playerLayer)
        m_playerLayer->setCoveredRects({}); // not for a drawing of it elsewhere
    // A paused player's first frame arrives after the picture was drawn without it; nothing else
    // would draw it until the window is exposed again.
    // One pending retry at a time.
    if (!m_playerLayer || !m_playerLayer->waitingForFrame() || m_playerLayer->isHidden()) {
        // Read after the render, because drawing the player layer is what sets its waiting flag. A
        // frame that arrived, or a hidden layer, starts the count afresh for the next wait.
        m_frameWaits = 0;
    } else if (!m_frameWait.isActive()) {
        // The first 99 waits last 40 ms each, about 4 s in all. The count then stays at 100 and
        // each further wait lasts 500 ms. Paints that come while the timer runs are not counted.
        m_frameWaits = std::min(m_frameWaits + 1, kMaxFrameWaits);
        m_frameWait.start(m_frameWaits < kMaxFrameWaits ? kFrameWaitMilliseconds : kSlowFrameWaitMilliseconds);
    }
}

} // namespace zn
