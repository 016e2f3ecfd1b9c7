/*
 * Holds one atlas bitmap, the tree that hands out its space and the list of items drawn into it.
 * Keeping these in step is up to the caller: adding an item neither packs nor draws it, so its
 * place comes from the root node and its frame must be set before draw paints the list. Size and
 * tree use the bin's own units, which the scale factor turns into pixels.
 */
#include "VideoWindow/OpenGL/NNTextBin.h"

#include "VideoWindow/OpenGL/NNTextItemForBin.h"
#include "VideoWindow/OpenGL/OpenGLLog.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zn {

NNTextBin::NNTextBin(QSizeF size, double scaleFactor, std::uint64_t bytesPerPixel)
    : m_size(size), m_scaleFactor(scaleFactor), m_root(QRectF(QPointF(0, 0), size))
{
    (void)bytesPerPixel; // every bin holds 4 bytes per pixel
}

NNTextBin::~NNTextBin() = default;

QSize NNTextBin::pixelSize() const
{
    // Going through float drops the tiny excess of a double product: 100 * 1.1 gives
    // 110.00000000000001, which would otherwise become 111 pixels.
    return QSize(int(std::ceil(float(m_size.width() * m_scaleFactor))),
                 int(std::ceil(float(m_size.height() * m_scaleFactor))));
}

void NNTextBin::addTextItemObject(const std::shared_ptr<NNTextItemForBin>& item)
{
    if (!item || containsTextItem(item.get()))
        return;
    // shared_from_this needs a bin already owned by a shared_ptr and throws otherwise.
    item->setBin(shared_from_this());
    m_items.push_back(item);
}

// The item's node stays used in the tree; its space comes back only with clearTextItems.
void NNTextBin::removeTextItemObject(const std::shared_ptr<NNTextItemForBin>& item)
{
    auto it = std::find(m_items.begin(), m_items.end(), item);
    if (it == m_items.end())
        return;
    (*it)->setBin(nullptr);
    m_items.erase(it);
}

bool NNTextBin::containsTextItem(const NNTextItemForBin* item) const
{
    return item && std::any_of(m_items.begin(), m_items.end(), [item](const auto& i) { return i.get() == item; });
}

void NNTextBin::clearTextItems()
{
    for (const auto& item : m_items)
        item->setBin(nullptr);
    m_items.clear();
    // Assigning a fresh root destroys all child nodes, so pointers to them taken earlier are dead.
    m_root = NNBinNode(QRectF(QPointF(0, 0), m_size));
}

bool NNTextBin::prepareBitmapContext()
{
    removeContext();
    const QSize pixels = pixelSize();
    QImage bitmap(pixels, QImage::Format_ARGB32_Premultiplied);
    if (bitmap.isNull()) {
        qCWarning(lcOpenGL, "Failed to create CGBitmapContext %d * %d, BytesPerRow = %lld", pixels.width(),
                  pixels.height(), qlonglong(pixels.width()) * 4);
        return false;
    }
    m_bitmap = std::move(bitmap);
    return true;
}

void NNTextBin::draw()
{
    if (m_bitmap.isNull() && !prepareBitmapContext()) {
        qCWarning(lcOpenGL, "Failed to prepare bitmap context");
        return;
    }
    // A new QImage is uninitialised, and one kept from an earlier draw still holds its old pixels.
    m_bitmap.fill(Qt::transparent);
    QPainter painter(&m_bitmap);
    painter.scale(m_scaleFactor, m_scaleFactor);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setCompositionMode(QPainter::CompositionMode_Source); // items never overlap
    for (const auto& item : m_items)
        if (!item->bounds().isEmpty())
            item->drawInContext(painter);
    painter.end();
    m_drawn = true;
}

void NNTextBin::removeContext()
{
    m_bitmap = QImage();
}

} // namespace zn
