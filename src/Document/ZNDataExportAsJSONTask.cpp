/*
 * Turns a project-data dictionary into indented JSON text, either held in memory or streamed into
 * a file that replaces the old one only on success. Both routes use the same writer, which walks
 * the nested maps and lists depth first and appends to one buffer. With a flush function the
 * buffer is handed on between object members once it is large enough; without one it grows until
 * the whole text is there. A failed piece is remembered until the end, and the file is then not
 * committed.
 */
#include "Document/ZNDataExportAsJSONTask.h"

#include "Document/DocumentLog.h"

#include <QJsonValue>
#include <QSaveFile>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <type_traits>

namespace zn {

namespace {

// A single-precision value as the double its shortest text reads as, so that 23.976f is
// written 23.976.
double shortestDouble(float f)
{
    // Infinity and NaN have no JSON number; they pass through unchanged and writeDouble turns them
    // into null.
    if (!std::isfinite(f))
        return static_cast<double>(f);
    char buffer[32];
    // Without a precision, to_chars gives the fewest digits that still read back as the same
    // float. Reading those digits as a double gives 23.976, where a plain cast would give
    // 23.97599983215332.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, f);
    double d = static_cast<double>(f);
    std::from_chars(buffer, r.ptr, d);
    return d;
}

// Writes the same bytes as QJsonDocument::toJson(Indented) of the QJsonObject the dictionary
// converts to, without building that object: a large project converted twice took most of the
// export. Output goes to a buffer that is handed on in pieces as it fills.
class JsonWriter {
public:
    // Without a flush function the text stays in m_out, to be taken through bytes().
    explicit JsonWriter(std::function<bool(const QByteArray&)> flush = {}) : m_flush(std::move(flush)) { }

    // Answers false when any piece could not be handed on, not just the last one.
    bool writeDocument(const QVariantMap& dictionary)
    {
        writeObject(dictionary, 0);
        m_out += '\n';
        return flush(true);
    }
    QByteArray& bytes() { return m_out; }

private:
    static constexpr qsizetype kChunk = qsizetype(1) << 20;

    // Hands the buffer on when it has reached kChunk, or whatever is left when last is set. After
    // one failure m_flush is not called again, but the buffer is still cleared, so the rest of the
    // walk does not pile up in memory.
    bool flush(bool last)
    {
        if (!m_flush || (!last && m_out.size() < kChunk))
            return !m_failed;
        m_failed = m_failed || !m_flush(m_out);
        m_out.clear();
        return !m_failed;
    }

    void indent(int level) { m_out.append(4 * level, ' '); }

    void writeString(const QString& s)
    {
        // QString holds UTF-16, so the text is examined in 16-bit units; a character outside the
        // basic plane takes two of them.
        const char16_t* src = reinterpret_cast<const char16_t*>(s.constData());
        const char16_t* const end = src + s.size();
        // Most texts are plain ASCII with nothing to escape: copied in one go.
        if (std::all_of(src, end, [](char16_t u) { return u >= 0x20 && u < 0x80 && u != '"' && u != '\\'; })) {
            const qsizetype at = m_out.size();
            // Room for the text and its two quotes: abc adds 5 bytes, an empty string just the
            // quotes. The pointer is taken after the resize, which may move the buffer.
            m_out.resize(at + s.size() + 2);
            char* out = m_out.data() + at;
            *out++ = '"';
            for (const char16_t* p = src; p != end; ++p)
                *out++ = static_cast<char>(*p);
            *out = '"';
            return;
        }
        m_out += '"';
        static const char hex[] = "0123456789abcdef";
        while (src != end) {
            const char16_t u = *src++;
            if (u >= 0x80) {
                // Runs of other characters go through the UTF-8 encoder; a lone surrogate is
                // written as an escape, as Qt does.
                const char16_t* runStart = src - 1;
                // The unit u is already consumed, so the run starts one before src. Taking the
                // whole run keeps both halves of a surrogate pair together.
                const char16_t* runEnd = src;
                while (runEnd != end && *runEnd >= 0x80)
                    ++runEnd;
                writeNonAscii(runStart, runEnd);
                src = runEnd;
                continue;
            }
            if (u >= 0x20 && u != '"' && u != '\\') {
                m_out += static_cast<char>(u);
                continue;
            }
            // What is left here is a quote, a backslash or a control character below 0x20, all of
            // which JSON requires to be escaped.
            m_out += '\\';
            switch (u) {
            case '"':
                m_out += '"';
                break;
            case '\\':
                m_out += '\\';
                break;
            case 0x8:
                m_out += 'b';
                break;
            case 0xc:
                m_out += 'f';
                break;
            case 0xa:
                m_out += 'n';
                break;
            case 0xd:
                m_out += 'r';
                break;
            case 0x9:
                m_out += 't';
                break;
            default:
                m_out += "u00";
                m_out += hex[u >> 4];
                m_out += hex[u & 0xf];
            }
        }
        m_out += '"';
    }

    // Splits a run into surrogate pairs, lone surrogates and stretches without surrogates. Each
    // pass consumes at least one unit, so the loop ends.
    void writeNonAscii(const char16_t* begin, const char16_t* end)
    {
        static const char hex[] = "0123456789abcdef";
        for (const char16_t* p = begin; p != end;) {
            const char16_t u = *p;
            if (QChar::isHighSurrogate(u) && p + 1 != end && QChar::isLowSurrogate(p[1])) {
                m_out += QStringView(p, 2).toUtf8();
                p += 2;
            } else if (QChar::isSurrogate(u)) {
                m_out += "\\u";
                for (int shift = 12; shift >= 0; shift -= 4)
                    m_out += hex[(u >> shift) & 0xf];
                ++p;
            } else {
                const char16_t* q = p;
                while (q != end && !QChar::isSurrogate(*q))
                    ++q;
                m_out += QStringView(p, q - p).toUtf8();
                p = q;
            }
        }
    }

    // 25.0 is written as 25, 0.5 as 0.5, and infinity or NaN as null. The range test comes before
    // the cast to qint64, which would be undefined for a value too large for it.
    void writeDouble(double d)
    {
        // Qt keeps a whole number up to 2^53 as an integer, written without an exponent.
        constexpr double kExactIntegers = 9007199254740992.0;
        if (!std::isfinite(d))
            m_out += "null";
        else if (std::abs(d) <= kExactIntegers && std::trunc(d) == d)
            m_out += QByteArray::number(static_cast<qint64>(d));
        else
            m_out += QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
    }

    // Members come out in the map's ascending key order. The opening line break is written even
    // for an empty map, which therefore spans two lines.
    void writeObject(const QVariantMap& map, int level)
    {
        m_out += "{\n";
        bool first = true;
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            const QVariant& v = it.value();
            QVariant converted;
            const QVariant* value = &v;
            // Natively written types are used in place through the pointer; others are converted
            // first, because the member must be dropped before its comma and key are written.
            if (needsConversion(v)) {
                // An undefined value is no member at all in a QJsonObject.
                const QJsonValue j = QJsonValue::fromVariant(v);
                if (j.isUndefined())
                    continue;
                converted = j.toVariant();
                value = &converted;
            }
            if (!first)
                m_out += ",\n";
            first = false;
            indent(level + 1);
            writeString(it.key());
            m_out += ": ";
            writeValue(*value, level + 1);
            // Between members nothing holds a position in the buffer, so it can be emptied here,
            // at any depth.
            flush(false);
        }
        if (!first)
            m_out += '\n';
        indent(level);
        m_out += '}';
    }

    // Serves both list types; strings of a QStringList go straight to writeString without being
    // wrapped in a QVariant. It does not flush itself: only members of objects do, so a long list
    // of plain values stays buffered until the enclosing member ends.
    template <typename List> void writeArray(const List& list, int level)
    {
        m_out += "[\n";
        bool first = true;
        for (const auto& item : list) {
            if (!first)
                m_out += ",\n";
            first = false;
            indent(level + 1);
            if constexpr (std::is_same_v<List, QStringList>)
                writeString(item);
            else
                writeValue(item, level + 1);
        }
        if (!first)
            m_out += '\n';
        indent(level);
        m_out += ']';
    }

    // Must name the same types as the cases of writeValue. A type missing from both goes through
    // QJsonValue; one listed here but not there would have its undefined values written as null
    // instead of being left out.
    static bool needsConversion(const QVariant& v)
    {
        switch (v.typeId()) {
        case QMetaType::UnknownType:
        case QMetaType::Nullptr:
        case QMetaType::Bool:
        case QMetaType::Float:
        case QMetaType::Double:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
        case QMetaType::QString:
        case QMetaType::QVariantMap:
        case QMetaType::QVariantList:
        case QMetaType::QStringList:
            return false;
        default:
            return true;
        }
    }

    void writeValue(const QVariant& v, int level)
    {
        switch (v.typeId()) {
        case QMetaType::UnknownType:
        case QMetaType::Nullptr:
            m_out += "null";
            return;
        case QMetaType::Bool:
            m_out += v.toBool() ? "true" : "false";
            return;
        case QMetaType::Float:
            writeDouble(shortestDouble(v.toFloat()));
            return;
        case QMetaType::Double:
            writeDouble(v.toDouble());
            return;
        // These all fit in a signed 64-bit integer and keep every digit, even beyond 2^53.
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
            m_out += QByteArray::number(v.toLongLong());
            return;
        // Unsigned 64-bit values go through double: up to 2^53 they are written exactly as
        // integers, above that in the shortest floating-point form.
        case QMetaType::ULong:
        case QMetaType::ULongLong:
            writeDouble(static_cast<double>(v.toULongLong()));
            return;
        case QMetaType::QString:
            // The type id has just been checked, so the stored object can be read in place without
            // a copy; the same holds for the containers below.
            writeString(*static_cast<const QString*>(v.constData()));
            return;
        case QMetaType::QVariantMap:
            writeObject(*static_cast<const QVariantMap*>(v.constData()), level);
            return;
        case QMetaType::QVariantList:
            writeArray(*static_cast<const QVariantList*>(v.constData()), level);
            return;
        case QMetaType::QStringList:
            writeArray(*static_cast<const QStringList*>(v.constData()), level);
            return;
        // Converting back from QJsonValue yields a type with a case above, so the recursion goes
        // one step further and stops.
        default: {
            // Inside a list an undefined value is written as null.
            const QJsonValue j = QJsonValue::fromVariant(v);
            if (j.isUndefined())
                m_out += "null";
            else
                writeValue(j.toVariant(), level);
        }
        }
    }

    std::function<bool(const QByteArray&)> m_flush;
    // Text not yet handed on; with no flush function, the whole document.
    QByteArray m_out;
    // Once set it stays set, so a later successful step cannot hide a lost piece.
    bool m_failed = false;
};

} // namespace

// With no flush function nothing can fail, so the result of writeDocument carries no information
// here.
QByteArray ZNDataExportAsJSONTask::jsonData(const QVariantMap& dictionary)
{
    JsonWriter writer;
    writer.writeDocument(dictionary);
    return std::move(writer.bytes());
}

bool ZNDataExportAsJSONTask::writeData(const QVariantMap& dictionary)
{
    // A failed write leaves the previous export (or snapshot) whole.
    QSaveFile file(exportFileURL());
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok) {
        // A short write counts as a failure, not only an error return.
        JsonWriter writer([&file](const QByteArray& piece) { return file.write(piece) == piece.size(); });
        // commit moves the finished temporary file into place. If a piece failed it is not
        // reached, and QSaveFile discards the temporary file when it is destroyed.
        ok = writer.writeDocument(dictionary) && file.commit();
    }
    if (!ok) {
        qCWarning(lcDocument) << "Failed to write JSON export file." << exportFileURL() << file.errorString();
        setLastError(ZNError(kZNJSONExportWriteFailedCode, QStringLiteral("Failed to write JSON export file.")));
        return false;
    }
    return true;
}

} // namespace zn
