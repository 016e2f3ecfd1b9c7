#include "CloudService/detail/QuickItemComparison.h"

#include <QString>
#include <QVariantList>

#include <algorithm>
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

} // namespace zn::detail
