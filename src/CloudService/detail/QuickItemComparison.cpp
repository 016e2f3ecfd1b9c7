#include "CloudService/detail/QuickItemComparison.h"

#include <QString>
#include <QVariantList>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

namespace zn::detail {
namespace {

// Type tests and reads without going through QMetaType's exported calls: this runs for every
// word of a project.
template <class T> inline bool holds(const QVariant& value)
{
    return value.data_ptr().typeInterface() == QMetaType::fromType<T>().iface();
}

template <class T> inline const T& held(const QVariant& value)
{
    return *static_cast<const T*>(value.constData());
}

inline bool numberOf(const QVariant& value, double& number)
{
    if (holds<double>(value))
        number = held<double>(value);
    else if (holds<qlonglong>(value))
        number = double(held<qlonglong>(value));
    else if (holds<int>(value))
        number = double(held<int>(value));
    else if (holds<float>(value))
        number = double(held<float>(value));
    else if (holds<uint>(value))
        number = double(held<uint>(value));
    else if (holds<qulonglong>(value))
        number = double(held<qulonglong>(value));
    else
        return false;
    return true;
}

inline bool flagOf(const QVariant& value, bool& flag)
{
    if (holds<bool>(value)) {
        flag = held<bool>(value);
        return true;
    }
    double number = 0;
    if (!numberOf(value, number))
        return false;
    flag = number != 0;
    return true;
}

inline bool isText(const QVariant& value)
{
    return holds<QString>(value);
}

// Keys and texts alike: the length decides most unequal pairs.
inline bool sameChars(const QString& a, const QString& b)
{
    return a.size() == b.size() &&
           std::memcmp(a.constData(), b.constData(), std::size_t(a.size()) * sizeof(QChar)) == 0;
}

inline quint64 rotl(quint64 x, int r)
{
    return (x << r) | (x >> (64 - r));
}

inline quint64 fmix(quint64 k)
{
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ULL;
    k ^= k >> 33;
    return k;
}

} // namespace

// MurmurHash3 (x64, 128 bits; Austin Appleby, public domain) over the items' fields as 16-byte
// blocks: each field a block of its tag and length or value, a text's characters in blocks after
// it (the last one padded with zeros; the length tells the padding from characters).
class QuickItemComparison::DigestState {
public:
    void block(quint64 k1, quint64 k2)
    {
        constexpr quint64 c1 = 0x87c37b91114253d5ULL;
        constexpr quint64 c2 = 0x4cf5ad432745937fULL;
        m_h1 = (rotl(m_h1 ^ scrambled(k1, c1, c2, 31), 27) + m_h2) * 5 + 0x52dce729;
        m_h2 = (rotl(m_h2 ^ scrambled(k2, c2, c1, 33), 31) + m_h1) * 5 + 0x38495ab5;
        m_length += 16;
    }

    void field(char tag, quint64 value) { block(quint64(quint8(tag)), value); }

    void text(char tag, const QString& text)
    {
        const std::size_t bytes = std::size_t(text.size()) * sizeof(QChar);
        field(tag, bytes);
        const auto* data = reinterpret_cast<const char*>(text.constData());
        std::size_t at = 0;
        for (; at + 16 <= bytes; at += 16) {
            quint64 k1;
            quint64 k2;
            std::memcpy(&k1, data + at, 8);
            std::memcpy(&k2, data + at + 8, 8);
            block(k1, k2);
        }
        if (at < bytes) {
            char tail[16] = {};
            std::memcpy(tail, data + at, bytes - at);
            quint64 k1;
            quint64 k2;
            std::memcpy(&k1, tail, 8);
            std::memcpy(&k2, tail + 8, 8);
            block(k1, k2);
        }
    }

    Digest finish() const
    {
        quint64 h1 = m_h1 ^ m_length;
        quint64 h2 = m_h2 ^ m_length;
        h1 += h2;
        h2 += h1;
        h1 = fmix(h1);
        h2 = fmix(h2);
        h1 += h2;
        h2 += h1;
        return {h1, h2};
    }

private:
    static quint64 scrambled(quint64 k, quint64 first, quint64 second, int rotation)
    {
        return rotl(k * first, rotation) * second;
    }

    quint64 m_h1 = 0;
    quint64 m_h2 = 0;
    quint64 m_length = 0;
};

namespace {

template <class T> inline quint64 bitsOf(T value)
{
    static_assert(sizeof(T) == 8);
    quint64 bits;
    std::memcpy(&bits, &value, 8);
    return bits;
}

} // namespace

QuickItemComparison::QuickItemComparison(std::initializer_list<Field> fields, double timeTolerance)
    : m_fields(fields), m_tolerance(timeTolerance)
{
    Q_ASSERT(m_fields.size() <= 32);
    // Byte order is the maps' order for these plain ASCII keys.
    const auto bytes = [](const Field& f) { return std::string_view(f.key.data(), std::size_t(f.key.size())); };
    std::sort(m_fields.begin(), m_fields.end(),
              [&bytes](const Field& a, const Field& b) { return bytes(a) < bytes(b); });
    for (const Field& f : m_fields)
        m_keys.push_back(QString(f.key));
}

bool QuickItemComparison::sameLists(const QuickItemComparison& nested, const QVariant& remote,
                                    const QVariant& local) const
{
    if (!holds<QVariantList>(remote) || !holds<QVariantList>(local))
        return false;
    const QVariantList& remoteItems = held<QVariantList>(remote);
    const QVariantList& localItems = held<QVariantList>(local);
    if (remoteItems.size() != localItems.size())
        return false;
    // Pairwise in the order given: equal pairs have equal sort keys, so sorting both lists first
    // would pair them alike.
    for (qsizetype i = 0; i < remoteItems.size(); ++i) {
        const QVariant& r = remoteItems.at(i);
        const QVariant& l = localItems.at(i);
        if (!holds<QVariantMap>(r) || !holds<QVariantMap>(l) ||
            !nested.surelyEqual(held<QVariantMap>(r), held<QVariantMap>(l)))
            return false;
    }
    return true;
}

bool QuickItemComparison::sameValue(const Field& field, const QVariant& remote, const QVariant& local) const
{
    switch (field.kind) {
    case Kind::Identifier:
        return isText(remote) && isText(local) &&
               (sameChars(held<QString>(remote), held<QString>(local)) ||
                held<QString>(remote).compare(held<QString>(local), Qt::CaseInsensitive) == 0);
    case Kind::Text:
        return isText(remote) && isText(local) && sameChars(held<QString>(remote), held<QString>(local));
    case Kind::Number: {
        double r = 0;
        double l = 0;
        return numberOf(remote, r) && numberOf(local, l) && r == l;
    }
    case Kind::Flag: {
        bool r = false;
        bool l = false;
        return flagOf(remote, r) && flagOf(local, l) && r == l;
    }
    case Kind::Time: {
        double r = 0;
        double l = 0;
        return numberOf(remote, r) && numberOf(local, l) && r - m_tolerance <= l && l <= r + m_tolerance;
    }
    case Kind::List:
        return field.nested && sameLists(*field.nested, remote, local);
    }
    return false;
}

bool QuickItemComparison::surelyEqual(const QVariantMap& remote, const QVariantMap& local) const
{
    auto r = remote.cbegin();
    auto l = local.cbegin();
    const auto rEnd = remote.cend();
    const auto lEnd = local.cend();
    std::size_t field = 0;
    quint32 seen = 0;
    while (r != rEnd || l != lEnd) {
        const bool both = r != rEnd && l != lEnd && sameChars(r.key(), l.key());
        const bool remoteFirst = !both && (l == lEnd || (r != rEnd && r.key() < l.key()));
        const QString& key = both || remoteFirst ? r.key() : l.key();
        // Both run in key order, so a key's rule is at or after the last one found; equality
        // tests (mostly a length check) find it without ordering comparisons.
        std::size_t rule = field;
        while (rule < m_fields.size() && !sameChars(m_keys[rule], key))
            ++rule;
        if (rule < m_fields.size()) {
            field = rule;
            // A compared field on one side only: the full comparison decides.
            if (!both || !sameValue(m_fields[field], r.value(), l.value()))
                return false;
            seen |= 1u << field;
            ++field;
        }
        if (both || remoteFirst)
            ++r;
        if (both || !remoteFirst)
            ++l;
    }
    // A text or number missing on both sides counts as a difference; the rest read alike.
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        const Kind kind = m_fields[i].kind;
        if (!(seen & (1u << i)) && (kind == Kind::Text || kind == Kind::Number))
            return false;
    }
    return true;
}

bool QuickItemComparison::encodeMissing(const Field& field, DigestState& out) const
{
    switch (field.kind) {
    case Kind::Identifier:
        out.field('i', 0);
        return true;
    case Kind::Flag: // read as NO
        out.field('F', 0);
        return true;
    case Kind::Time: // read as 0
        out.field('M', 0);
        return true;
    case Kind::List: // read as an empty list
        out.field('L', 0);
        return true;
    case Kind::Text:
    case Kind::Number:
        return false; // a difference whatever the other side holds
    }
    return false;
}

bool QuickItemComparison::encodeValue(const Field& field, const QVariant& value, DigestState& out) const
{
    switch (field.kind) {
    case Kind::Identifier:
    case Kind::Text:
        if (!isText(value))
            return false;
        out.text(field.kind == Kind::Text ? 'T' : 'I', held<QString>(value));
        return true;
    case Kind::Number: {
        double number = 0;
        if (!numberOf(value, number) || std::isnan(number))
            return false;
        out.field('N', bitsOf(number == 0 ? 0.0 : number)); // -0 and 0 are one number
        return true;
    }
    case Kind::Flag: {
        bool flag = false;
        if (!flagOf(value, flag))
            return false;
        out.field('F', flag ? 1 : 0);
        return true;
    }
    case Kind::Time: {
        // Two times in one bucket are closer than the tolerance; times in neighbouring buckets
        // may still be equal, and then the digests differ and the caller compares.
        double time = 0;
        if (!numberOf(value, time) || !std::isfinite(time) || std::abs(time) > 1e12)
            return false;
        out.field('M', bitsOf(qint64(std::floor(time / (m_tolerance / 2)))));
        return true;
    }
    case Kind::List: {
        if (!field.nested || !holds<QVariantList>(value))
            return false;
        const QVariantList& items = held<QVariantList>(value);
        out.field('L', quint64(items.size()));
        for (const QVariant& item : items) {
            if (!holds<QVariantMap>(item) || !field.nested->encode(held<QVariantMap>(item), out))
                return false;
        }
        return true;
    }
    }
    return false;
}

bool QuickItemComparison::encode(const QVariantMap& item, DigestState& out) const
{
    std::size_t next = 0; // the first rule not written yet
    for (auto it = item.cbegin(); it != item.cend() && next < m_fields.size(); ++it) {
        const QString& key = it.key();
        std::size_t rule = next;
        while (rule < m_fields.size() && !sameChars(m_keys[rule], key))
            ++rule;
        if (rule == m_fields.size())
            continue;
        for (; next < rule; ++next) {
            if (!encodeMissing(m_fields[next], out))
                return false;
        }
        // A null has none of the types read here: the caller compares.
        if (!encodeValue(m_fields[rule], it.value(), out))
            return false;
        next = rule + 1;
    }
    for (; next < m_fields.size(); ++next) {
        if (!encodeMissing(m_fields[next], out))
            return false;
    }
    return true;
}

std::optional<QuickItemComparison::Digest> QuickItemComparison::digest(const QVariantMap& item) const
{
    DigestState state;
    if (!encode(item, state))
        return std::nullopt;
    return state.finish();
}

} // namespace zn::detail
