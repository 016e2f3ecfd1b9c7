#pragma once

#include "Platform/Layers/Layer.h"
#include "Platform/Layers/LayerCompositor.h"
#include "Platform/NotificationCenter.h"

#include <QObject>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

namespace zn {

class Document;
class UserDefaults;
class ZNLiveFeed;
class ZNVideoFrameSource;

// The picture as a layer: the player's frame for now, fitted into the layer with its aspect
// ratio kept.
class ZNPlayerLayer : public Layer {
public:
    ZNPlayerLayer();
    static std::shared_ptr<ZNPlayerLayer> create() { return std::make_shared<ZNPlayerLayer>(); }
    ZNVideoFrameSource* player() const { return m_player; }
    void setPlayer(ZNVideoFrameSource* player) { m_player = player; }
    // The frame's place inside bounds: aspect-fitted and centred.
    static QRectF fittedRect(const QSizeF& frame, const QRectF& bounds);
    // The last drawing had a video track to show but no frame decoded yet.
    bool waitingForFrame() const { return m_waitingForFrame; }
    // Rectangles of the painter's target pixels (y down) that something drawn later paints over
    // opaquely, for the next drawing only: the picture is left out there.
    void setCoveredRects(std::vector<QRect> rects) { m_covered = std::move(rects); }

private:
    void draw(QPainter& painter) const;

    ZNVideoFrameSource* m_player = nullptr;
    mutable bool m_waitingForFrame = false;
    mutable std::vector<QRect> m_covered;
};
using ZNPlayerLayerPtr = std::shared_ptr<ZNPlayerLayer>;

// The view of the video window that shows the picture: the player layer or the camera preview,
// placed over the whole view, scaled, or at the top when band space is kept below it.
class ZNVideoLayerHostingView : public QWidget {
    Q_OBJECT
public:
    explicit ZNVideoLayerHostingView(UserDefaults* defaults = nullptr, QWidget* parent = nullptr);
    ~ZNVideoLayerHostingView() override;

    void prepare();
    void setZnDocument(Document* document, ZNLiveFeed* liveFeed = nullptr);
    void updateLayerWithPlayerLayer(const ZNPlayerLayerPtr& playerLayer);
    void updateLayer();
    void layoutPlayerLayer();
    void boundsDidChange();
    bool videoLayerHidden() const { return m_videoLayerHidden; }
    void setVideoLayerHidden(bool hidden);

    // What the views above paint opaquely over this one, in its coordinates, asked at each paint.
    void setCoverProvider(std::function<std::vector<QRect>()> provider) { m_coverProvider = std::move(provider); }

    const LayerPtr& rootLayer() const { return m_root; }
    const ZNPlayerLayerPtr& playerLayer() const { return m_playerLayer; }
    const LayerPtr& previewLayer() const { return m_previewLayer; }

    // The player layer's frame in a root of these bounds (y up). A bar size of half the view
    // or more leaves no picture rather than a flipped one.
    static QRectF playerFrame(const QRectF& bounds, bool reserveSpaceForBands, float sizeMultiplier, float barSize);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool somethingToPlace() const;
    float barSize() const;
    void userDefaultsDidChange();
    void projectSettingsDidChange(const Notification& notification);

    UserDefaults* m_defaults = nullptr;
    Document* m_document = nullptr;
    ZNLiveFeed* m_liveFeed = nullptr;
    LayerPtr m_root;
    ZNPlayerLayerPtr m_playerLayer;
    LayerPtr m_previewLayer;
    LayerCompositor m_compositor;
    std::function<std::vector<QRect>()> m_coverProvider;
    QTimer m_frameWait;
    int m_frameWaits = 0;
    bool m_videoLayerHidden = false;
    bool m_prevReserveBottomSpace = false;
    float m_prevScrollingTextHeight = 0;
    ScopedObserver m_settingsObserver;
    QObject m_context;
};

} // namespace zn
