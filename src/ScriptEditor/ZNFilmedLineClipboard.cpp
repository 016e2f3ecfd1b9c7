/*
 * Turns copied lines into compact JSON and back. Encoding converts whatever maps it is given,
 * while decoding is strict: it checks size, syntax and line count first and then lets a Reader
 * check each line, its spoken lines and their words. The Reader keeps the current object, position
 * and fault as shared state, so the order of its reads matters. One fault refuses the whole data,
 * and no partial list is returned.
 */
#include "ScriptEditor/ZNFilmedLineClipboard.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <cmath>
#include <optional>

namespace zn {

namespace {

// Shared by all refusals from decoding; only the message tells them apart.
constexpr int kBadClipboardData = 8106;

// The binary note travels as base64 text.
QJsonObject toJson(const QVariantMap& map)
{
    QJsonObject out;
    for (auto it = map.begin(); it != map.end(); ++it) {
        const QVariant& v = it.value();
        if (v.typeId() == QMetaType::QByteArray)
            out.insert(it.key(), QString::fromLatin1(v.toByteArray().toBase64()));
        else if (v.typeId() == QMetaType::QVariantList) {
            // Entries of a nested list are taken as maps and converted by the same function, which
            // carries lines, spoken lines and words down through the levels.
            QJsonArray list;
            for (const QVariant& item : v.toList())
                list.append(toJson(item.toMap()));
            out.insert(it.key(), list);
        } else
            out.insert(it.key(), QJsonValue::fromVariant(v));
    }
    return out;
}

// Reads one dictionary of a known shape; the first fault ends the reading.
class Reader {
public:
    explicit Reader(const ZNFilmedLineClipboardLimits& limits) : m_limits(limits) { }

    // Only "start" is required, and it may be negative. Other absent keys are simply left out of
    // the result, except "spokenLines", which comes back as an empty list. Keys such as
    // "character.name" are flat names containing a dot, not nested objects.
    std::optional<QVariantMap> filmedLine(const QJsonValue& value, qsizetype index)
    {
        m_where = QStringLiteral("line %1").arg(index + 1);
        QVariantMap out;
        if (!object(value,
                    {"note", "name", "start", "cueNumber", "character.name", "character.colorHex", "spokenLines"}) ||
            !note(out) || !text(out, "name") || !number(out, "start", true, false) || !text(out, "cueNumber") ||
            !text(out, "character.name") || !text(out, "character.colorHex"))
            return std::nullopt;
        // Fetched before the loop because spokenLine() replaces m_object with its own dictionary.
        // Any read of this line's keys has to come before that.
        const QJsonValue lines = m_object.value(QStringLiteral("spokenLines"));
        QVariantList spoken;
        if (!lines.isUndefined()) {
            if (!lines.isArray() || lines.toArray().size() > m_limits.maxSpokenLinesPerLine)
                return fail("\"spokenLines\" is not a list of at most %1 entries", m_limits.maxSpokenLinesPerLine);
            const QJsonArray array = lines.toArray();
            for (qsizetype i = 0; i < array.size(); ++i) {
                // spokenLine() appends to m_where. The saved text is put back after a success, or
                // the suffixes would pile up; after a fault it is left alone so that fault() names
                // the spot.
                const QString where = m_where;
                auto line = spokenLine(array.at(i));
                if (!line)
                    return std::nullopt;
                spoken.append(*line);
                m_where = where;
            }
        }
        out.insert(QStringLiteral("spokenLines"), spoken);
        return out;
    }

    QString fault() const { return m_where + QStringLiteral(": ") + m_fault; }

private:
    // "startOffset" and "duration" are required, and only the duration must not be negative.
    std::optional<QVariantMap> spokenLine(const QJsonValue& value)
    {
        m_where += QStringLiteral(", spoken line");
        QVariantMap out;
        if (!object(value,
                    {"note", "name", "type", "startOffset", "duration", "onScreenNote", "language.code", "words"}) ||
            !note(out) || !text(out, "name") || !text(out, "type") || !number(out, "startOffset", true, false) ||
            !number(out, "duration", true, true) || !text(out, "onScreenNote") || !text(out, "language.code"))
            return std::nullopt;
        // This also makes "type" required: when it is absent, the value reads as an empty string
        // and fails the comparison.
        if (out.value(QStringLiteral("type")).toString() != QLatin1String("spokenline"))
            return fail("\"type\" is not \"spokenline\"");
        // Taken from the text just read, in UTF-16 units as QString counts them. A spoken line
        // without a name has length 0, so only empty word ranges at 0 fit it.
        const qsizetype textLength = out.value(QStringLiteral("name")).toString().size();
        // Held in a local for the same reason as the spoken lines: word() overwrites m_object.
        const QJsonValue words = m_object.value(QStringLiteral("words"));
        QVariantList list;
        if (!words.isUndefined()) {
            if (!words.isArray() || words.toArray().size() > m_limits.maxWordsPerSpokenLine)
                return fail("\"words\" is not a list of at most %1 entries", m_limits.maxWordsPerSpokenLine);
            for (const QJsonValue& w : words.toArray()) {
                auto entry = word(w, textLength);
                if (!entry)
                    return std::nullopt;
                list.append(*entry);
            }
        }
        out.insert(QStringLiteral("words"), list);
        return out;
    }

    // Only the word's name may be absent; both fractions and both integers are required.
    std::optional<QVariantMap> word(const QJsonValue& value, qsizetype textLength)
    {
        QVariantMap out;
        if (!object(value, {"length", "location", "name", "normalDuration", "normalStart"}) || !text(out, "name") ||
            !fraction(out, "normalStart") || !fraction(out, "normalDuration"))
            return std::nullopt;
        const auto location = integer("location");
        const auto length = integer("length");
        if (!location || !length)
            return std::nullopt;
        // With a text of 5 units, 3+2 is accepted because it ends exactly at the end, while 3+3 is
        // refused. integer() limits both values to 1e15, so the sum cannot overflow.
        if (*location < 0 || *length < 0 || *location + *length > textLength)
            return fail("a word's range %1+%2 lies outside its line's text", *location, *length);
        out.insert(QStringLiteral("location"), *location);
        out.insert(QStringLiteral("length"), *length);
        return out;
    }

    // An object with only the given keys; m_object keeps it for the readers below.
    bool object(const QJsonValue& value, std::initializer_list<const char*> keys)
    {
        // fail() returns an empty optional, so bool() of it is false; the other checks use the
        // same form to record a fault and fail in one step.
        if (!value.isObject())
            return bool(fail("not a dictionary"));
        m_object = value.toObject();
        QSet<QString> known;
        for (const char* k : keys)
            known.insert(QString::fromLatin1(k));
        // Unknown keys are refused, not skipped, so a key added to the encoded dictionaries must
        // be added to the lists here too.
        for (auto it = m_object.begin(); it != m_object.end(); ++it)
            if (!known.contains(it.key()))
                return bool(fail("unknown key \"%1\"", it.key()));
        return true;
    }
    // An absent key passes and adds nothing to the result; a JSON null counts as present and is
    // refused.
    bool text(QVariantMap& out, const char* key)
    {
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (v.isUndefined())
            return true;
        if (!v.isString())
            return bool(fail("\"%1\" is not a text", QLatin1String(key)));
        out.insert(QLatin1String(key), v.toString());
        return true;
    }
    bool note(QVariantMap& out)
    {
        const QJsonValue v = m_object.value(QStringLiteral("note"));
        if (v.isUndefined())
            return true;
        // Decoding stops at the first invalid character instead of skipping it, so damaged text is
        // refused and does not yield altered bytes.
        const auto decoded =
            QByteArray::fromBase64Encoding(v.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        // The string check is needed as well: a non-string value reads as empty text, which
        // decodes without error.
        if (!v.isString() || !decoded)
            return bool(fail("\"note\" is not base64 text"));
        out.insert(QStringLiteral("note"), decoded.decoded);
        return true;
    }
    bool number(QVariantMap& out, const char* key, bool required, bool nonNegative)
    {
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (v.isUndefined() && !required)
            return true;
        // JSON has no NaN or infinity: a non-number or one out of range fails here.
        if (!v.isDouble() || !std::isfinite(v.toDouble()) || (nonNegative && v.toDouble() < 0))
            return bool(fail("\"%1\" is not a %2number", QLatin1String(key),
                             nonNegative ? QStringLiteral("non-negative ") : QString()));
        out.insert(QLatin1String(key), v.toDouble());
        return true;
    }
    // Always required, since an absent key is not a number either. Both ends count as inside: 0
    // and 1 pass, 1.2 does not.
    bool fraction(QVariantMap& out, const char* key)
    {
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (!v.isDouble() || !(v.toDouble() >= 0.0 && v.toDouble() <= 1.0))
            return bool(fail("\"%1\" is not a fraction within [0, 1]", QLatin1String(key)));
        out.insert(QLatin1String(key), v.toDouble());
        return true;
    }
    std::optional<qint64> integer(const char* key)
    {
        const QJsonValue v = m_object.value(QLatin1String(key));
        const double d = v.toDouble();
        // JSON numbers arrive as doubles, so 3.0 is taken as 3 and 3.5 is refused. Up to 1e15 a
        // double holds each whole number exactly, which keeps the conversion to qint64 exact.
        if (!v.isDouble() || d != std::floor(d) || std::fabs(d) > 1e15)
            return failed<qint64>("\"%1\" is not a whole number", QLatin1String(key));
        return qint64(d);
    }

    // Fills the placeholders in order of the arguments: 4 and 3 turn "%1+%2" into "4+3". The empty
    // result lets a reader record the fault and return in one statement.
    template <typename... Args> std::optional<QVariantMap> fail(const char* text, Args... args)
    {
        QString message = QString::fromLatin1(text);
        ((message = message.arg(args)), ...);
        m_fault = message;
        return std::nullopt;
    }
    // For readers whose result is not a map: it records the fault through fail() and returns an
    // empty optional of the type asked for.
    template <typename T, typename... Args> std::optional<T> failed(const char* text, Args... args)
    {
        fail(text, args...);
        return std::nullopt;
    }

    // Held by reference, so the limits must outlive the reader.
    const ZNFilmedLineClipboardLimits& m_limits;
    // The dictionary being read now; each call of object() replaces it.
    QJsonObject m_object;
    QString m_where;
    QString m_fault;
};

} // namespace

// The result is a JSON array even for an empty list, which gives "[]" and decodes to an empty list
// again.
QByteArray znEncodeFilmedLines(const QVariantList& dictionaries)
{
    QJsonArray array;
    for (const QVariant& d : dictionaries)
        array.append(toJson(d.toMap()));
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

Expected<QVariantList> znDecodeFilmedLines(const QByteArray& data, const ZNFilmedLineClipboardLimits& limits)
{
    auto refuse = [](const QString& why) {
        return unexpected(ZNError(kBadClipboardData, QStringLiteral("The copied lines cannot be read: %1").arg(why)));
    };
    // Checked before parsing, so that oversized data costs no parsing work.
    if (data.size() > limits.maxBytes)
        return refuse(QStringLiteral("%1 bytes, more than %2").arg(data.size()).arg(limits.maxBytes));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        return refuse(QStringLiteral("%1 at byte %2").arg(error.errorString()).arg(error.offset));
    if (!document.isArray())
        return refuse(QStringLiteral("not a list of lines"));
    const QJsonArray array = document.array();
    if (array.size() > limits.maxLines)
        return refuse(QStringLiteral("%1 lines, more than %2").arg(array.size()).arg(limits.maxLines));
    QVariantList lines;
    // One reader serves all lines; filmedLine() sets the position anew each time, so nothing
    // carries over from the line before.
    Reader reader(limits);
    for (qsizetype i = 0; i < array.size(); ++i) {
        auto line = reader.filmedLine(array.at(i), i);
        if (!line)
            return refuse(reader.fault());
        lines.append(*line);
    }
    return lines;
}

} // namespace zn
