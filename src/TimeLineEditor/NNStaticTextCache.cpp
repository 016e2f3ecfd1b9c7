#include "TimeLineEditor/NNStaticTextCache.h"

#include <QFont>
#include <QTransform>

namespace zn {

const QStaticText& NNStaticTextCache::text(const QString& string, const QFont& font)
{
    auto it = m_texts.find(string);
    if (it != m_texts.end())
        return *it;
    if (m_texts.size() >= m_capacity)
        m_texts.clear();
    QStaticText laidOut(string);
    laidOut.setTextFormat(Qt::PlainText);
    laidOut.setPerformanceHint(QStaticText::AggressiveCaching);
    laidOut.prepare(QTransform(), font);
    return *m_texts.insert(string, std::move(laidOut));
}

} // namespace zn
