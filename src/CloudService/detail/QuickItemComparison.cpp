#include "CloudService/detail/QuickItemComparison.h"

#include <QString>
#include <QtAlgorithms>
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
    Q_ASSERT(m_fields.size() <= kMaxFields);
    // Byte order is the maps' order for these plain ASCII keys.
    const auto bytes = [](const Field& f) { return std::string_view(f.key.data(), std::size_t(f.key.size())); };
    std::sort(m_fields.begin(), m_fields.end(),
              [&bytes](const Field& a, const Field& b) { return bytes(a) < bytes(b); });
    m_keyTexts.reserve(m_fields.size());
    for (const Field& f : m_fields) {
        m_keyTexts.push_back(QString(f.key));
        m_keys.push_back(reinterpret_cast<const char16_t*>(m_keyTexts.back().constData()));
        Q_ASSERT(std::size_t(f.key.size()) < m_rulesOfLength.size());
        m_rulesOfLength[std::size_t(f.key.size())] |= quint32(1) << (m_keys.size() - 1);
    }
}

std::size_t QuickItemComparison::fieldIndex(QLatin1String key) const
{
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i].key == key)
            return i;
    }
    Q_ASSERT_X(false, "QuickItemComparison::fieldIndex", "no such field");
    return kMaxFields;
}

// The rule of a key at or after the given one (the maps and the rules run in one order), or the
// number of rules. The key's length picks the few rules it could be, mostly none or one, before
// its characters are read: this runs for every key of every word.
std::size_t QuickItemComparison::ruleOf(const QString& key, std::size_t from) const
{
    const qsizetype size = key.size();
    if (size >= qsizetype(m_rulesOfLength.size()) || from >= m_keys.size())
        return m_keys.size();
    quint32 candidates = m_rulesOfLength[std::size_t(size)] & (~quint32(0) << from);
    const auto* chars = reinterpret_cast<const char16_t*>(key.constData());
    while (candidates) {
        const auto rule = std::size_t(qCountTrailingZeroBits(candidates));
        candidates &= candidates - 1;
        const char16_t* ruleChars = m_keys[rule];
        qsizetype i = 0;
        while (i < size && ruleChars[i] == chars[i])
            ++i;
        if (i == size)
            return rule;
    }
    return m_keys.size();
}

bool QuickItemComparison::encodeMissing(const Field& field, DigestState& out)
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
    case Kind::Noted:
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
            if (!holds<QVariantMap>(item) || !field.nested->encode(held<QVariantMap>(item), out, nullptr))
                return false;
        }
        return true;
    }
    case Kind::Noted:
        return true;
    }
    return false;
}

// With values to fill, the walk goes on to the end after the digest has failed.
bool QuickItemComparison::encode(const QVariantMap& item, DigestState& out, const QVariant** values) const
{
    bool encoded = true;
    std::size_t next = 0; // the first rule not written yet
    for (auto it = item.cbegin(); it != item.cend() && next < m_fields.size(); ++it) {
        const std::size_t rule = ruleOf(it.key(), next);
        if (rule == m_fields.size())
            continue;
        if (values)
            values[rule] = &it.value();
        if (encoded) {
            for (; next < rule && encoded; ++next)
                encoded = encodeMissing(m_fields[next], out);
            // A null has none of the types read here: the caller compares.
            encoded = encoded && encodeValue(m_fields[rule], it.value(), out);
        }
        if (!encoded && !values)
            return false;
        next = rule + 1;
    }
    for (; next < m_fields.size() && encoded; ++next)
        encoded = encodeMissing(m_fields[next], out);
    return encoded;
}

QuickItemComparison::Reading QuickItemComparison::read(const QVariantMap& item) const
{
    Reading reading;
    DigestState state;
    if (encode(item, state, reading.values.data()))
        reading.digest = state.finish();
    return reading;
}

} // namespace zn::detail
