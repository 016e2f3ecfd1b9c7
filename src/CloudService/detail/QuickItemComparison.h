#pragma once

#include <QLatin1String>
#include <QString>
#include <QVariantMap>

#include <QtGlobal>

#include <array>
#include <initializer_list>
#include <optional>
#include <vector>

namespace zn::detail {

// The field rules of the remote project comparison for one kind of cloud item, read in one walk
// of the item: a digest of what the rules compare, and the values of the fields asked for. Two
// items with equal digests are equal under the rules; the comparison itself stays the reference
// (and names the difference) for the rest.
class QuickItemComparison {
public:
    enum class Kind {
        Identifier, // equal ignoring case
        Text, // both present and equal
        Number, // both present and equal as numbers
        Flag, // equal as booleans, missing reads as NO
        Time, // within the comparison's tolerance, missing reads as 0
        List, // lists of items compared pairwise in the order given, with the nested rules
        Noted, // not compared: only its value is handed back
    };
    struct Field {
        QLatin1String key;
        Kind kind;
        const QuickItemComparison* nested = nullptr;
    };
    static constexpr std::size_t kMaxFields = 32;

    QuickItemComparison(std::initializer_list<Field> fields, double timeTolerance);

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
        friend bool operator!=(const Digest& a, const Digest& b) { return !(a == b); }
    };
    // One walk of an item: its digest, and each field's value (null when the item lacks it), at
    // the place fieldIndex gives; the values live in the item.
    struct Reading {
        std::optional<Digest> digest;
        std::array<const QVariant*, kMaxFields> values{};
    };
    Reading read(const QVariantMap& item) const;
    std::size_t fieldIndex(QLatin1String key) const;

private:
    class DigestState;
    bool encode(const QVariantMap& item, DigestState& out, const QVariant** values) const;
    bool encodeValue(const Field& field, const QVariant& value, DigestState& out) const;
    static bool encodeMissing(const Field& field, DigestState& out);
    std::size_t ruleOf(const QString& key, std::size_t from) const;

    std::vector<Field> m_fields; // sorted by key as the maps are
    std::vector<QString> m_keyTexts;
    std::vector<const char16_t*> m_keys; // m_keyTexts' characters
    std::array<quint32, 32> m_rulesOfLength{}; // the rules whose key has that many characters
    double m_tolerance;
};

} // namespace zn::detail
