#pragma once

#include <QHash>
#include <QStaticText>
#include <QString>

class QFont;

namespace zn {

// Texts laid out once and drawn many times: shaping a label costs far more than drawing it, and
// scrolling redraws the same few labels every frame. A text drawn in another font is laid out
// again by the painter. The cache is emptied when it grows past its capacity.
class NNStaticTextCache {
public:
    explicit NNStaticTextCache(qsizetype capacity = 512) : m_capacity(capacity) {}

    const QStaticText& text(const QString& string, const QFont& font);
    qsizetype size() const { return m_texts.size(); }

private:
    qsizetype m_capacity;
    QHash<QString, QStaticText> m_texts;
};

} // namespace zn
