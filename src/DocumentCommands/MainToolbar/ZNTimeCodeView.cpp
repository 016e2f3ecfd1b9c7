/*
 * Paints one timecode by rendering an overlay layer into a widget. setTimeCode ties the value's
 * signal to syncText, which copies the text into the layer and requests a repaint; paintEvent then
 * fits the layer to the widget and composites it.
 */
#include "DocumentCommands/MainToolbar/ZNTimeCodeView.h"

#include "Common/Timecode/ZNTimeCode.h"
#include "Platform/Layers/LayerCompositor.h"
#include "VideoOverlays/TimeCode/ZNTimeCodeLayer.h"

#include <QPainter>

namespace zn {

ZNTimeCodeView::ZNTimeCodeView(QWidget* parent) : QWidget(parent), m_layer(ZNTimeCodeLayer::create())
{
    setObjectName(QStringLiteral("timeCodeView"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Centred, its font about six tenths of the view's height.
    m_layer->setHorizontal(0.5);
    m_layer->setAltitude(0.5);
    m_layer->setFontSize(6.0);
}

ZNTimeCodeView::~ZNTimeCodeView() = default;

void ZNTimeCodeView::setTimeCode(ZNTimeCode* timeCode)
{
    if (timeCode == m_timeCode)
        return;
    disconnect(m_connection);
    m_timeCode = timeCode;
    if (timeCode)
        m_connection = connect(timeCode, &ZNTimeCode::timeCodeStringChanged, this, &ZNTimeCodeView::syncText);
    syncText();
}

void ZNTimeCodeView::syncText()
{
    const QString text = m_timeCode ? m_timeCode->timeCodeString() : QString();
    // The layer's own text records what is shown, so a signal without new text costs no repaint.
    if (text == m_layer->timeCodeString())
        return;
    m_layer->setTimeCodeString(text);
    QWidget::update();
}

void ZNTimeCodeView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // WA_OpaquePaintEvent stops Qt erasing the background, so this fill must cover the whole
    // widget or old digits could remain.
    painter.fillRect(rect(), Qt::black);
    m_layer->setFrame(QRectF(QPointF(0, 0), QSizeF(size())));
    m_layer->setContentsScale(devicePixelRatioF());
    LayerCompositor().render(painter, *m_layer, QSizeF(size()), 0.0);
}

} // namespace zn
