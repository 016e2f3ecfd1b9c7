#pragma once

#include "Common/StringDiff/OTComparingString.h"
#include "Common/StringDiff/OTStringDiff.h"

#include <QStringList>

#include <deque>
#include <vector>

namespace zn::test {

struct Item final : OTComparingString {
    explicit Item(QString t) : text(std::move(t)) { }
    QString comparingString() const override { return text; }
    QString text;
};

// A sequence of elements the diff can take; elements keep their addresses, also when the
// sequence is moved (a copy would point into the original).
class Items {
public:
    Items() = default;
    Items(Items&&) = default;
    Items& operator=(Items&&) = default;
    Items(const Items&) = delete;
    Items& operator=(const Items&) = delete;
    explicit Items(const QStringList& texts) { append(texts); }
    // One element per letter: Items::letters("AXC").
    static Items letters(const QString& letters)
    {
        Items out;
        for (const QChar c : letters)
            out.append({QString(c)});
        return out;
    }
    void append(const QStringList& texts)
    {
        for (const QString& t : texts) {
            m_items.emplace_back(t);
            m_pointers.push_back(&m_items.back());
        }
    }
    OTStringDiff::Sequence sequence() const { return m_pointers; }
    const OTComparingString& operator[](std::size_t i) const { return *m_pointers[i]; }
    std::size_t size() const { return m_pointers.size(); }

private:
    std::deque<Item> m_items;
    std::vector<const OTComparingString*> m_pointers;
};

// "=A -X +Y =C": each pair as its kind and comparing string.
inline QString pairsText(const OTStringDiffCommonPair::List& pairs)
{
    QStringList out;
    for (const OTStringDiffCommonPair& p : pairs) {
        if (p.isCommon())
            out << QLatin1Char('=') + p.left->comparingString();
        else if (p.removedFromLeft())
            out << QLatin1Char('-') + p.left->comparingString();
        else if (p.addedToRight())
            out << QLatin1Char('+') + p.right->comparingString();
        else
            out << QStringLiteral("?");
    }
    return out.join(QLatin1Char(' '));
}

} // namespace zn::test
