#pragma once

#include <QLatin1String>
#include <QString>
#include <QVariantMap>

#include <QtGlobal>

#include <initializer_list>
#include <optional>
#include <vector>

namespace zn::detail {

// A one-pass check that two cloud items are equal under the field rules of the remote project
// comparison, for the common case of copies that agree. It walks both key-sorted maps side by
// side instead of looking every field up, and reads values without conversions. It answers equal
// only when the rules surely hold; anything unusual (a key on one side only, a null, another type,
// a case difference) answers "not sure" and the caller runs the field-by-field comparison, which
// also names the difference.
class QuickItemComparison {
public:
    enum class Kind {
        Identifier, // equal ignoring case
        Text, // both present and equal
        Number, // both present and equal as numbers
        Flag, // equal as booleans, missing reads as NO
        Time, // within the comparison's tolerance, missing reads as 0
        List, // lists of items compared pairwise in the order given, with the nested rules
    };
    struct Field {
        QLatin1String key;
        Kind kind;
        const QuickItemComparison* nested = nullptr;
    };

    QuickItemComparison(std::initializer_list<Field> fields, double timeTolerance);

    // True: equal under the rules. False: not known to be equal.
    bool surelyEqual(const QVariantMap& remote, const QVariantMap& local) const;

    // A 128-bit hash of what the rules compare, written so that items with equal digests are equal
    // under the rules: every rule's field in rule order, texts and identifiers as written (a case
    // difference makes another digest), numbers exactly, flags and times as the comparison reads a
    // missing one, times to buckets narrower than the tolerance, lists item by item. None when an
    // item holds something the rules would count as a difference whatever the other side holds
    // (a text or number missing) or anything unusual (another type, a null); the caller compares.
    struct Digest {
        quint64 high = 0;
        quint64 low = 0;
        friend bool operator==(const Digest& a, const Digest& b) { return a.high == b.high && a.low == b.low; }
    };
    std::optional<Digest> digest(const QVariantMap& item) const;

private:
    class DigestState;
    bool encode(const QVariantMap& item, DigestState& out) const;
    bool encodeValue(const Field& field, const QVariant& value, DigestState& out) const;
    bool encodeMissing(const Field& field, DigestState& out) const;
    bool sameValue(const Field& field, const QVariant& remote, const QVariant& local) const;
    bool sameLists(const QuickItemComparison& nested, const QVariant& remote, const QVariant& local) const;

    std::vector<Field> m_fields; // sorted by key as the maps are
    std::vector<QString> m_keys; // theirs, as texts
    double m_tolerance;
};

} // namespace zn::detail
