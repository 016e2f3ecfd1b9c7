#include "Common/Utilities/JsonVariantReader.h"

#include "Common/Utilities/NullRemoval.h"
#include "Platform/ParallelFor.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QVariantList>
#include <QVariantMap>

#include <simdjson.h>

#include <string_view>
#include <unordered_map>
#include <vector>

namespace zn {

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

class Converter {
public:
    explicit Converter(const std::function<bool()>* cancelled = nullptr) : m_cancelled(cancelled) { }

    bool cancelled() const { return m_cancelled && *m_cancelled && (*m_cancelled)(); }

    QVariant value(element e, int depth = 0)
    {
        switch (e.type()) {
        case element_type::OBJECT: {
            QVariantMap map;
            for (const auto field : simdjson::dom::object(e)) {
                if (!field.value.is_null())
                    map.insert(key(field.key), value(field.value, depth + 1));
            }
            return map;
        }
        case element_type::ARRAY: {
            const simdjson::dom::array array(e);
            const std::size_t n = array.size();
            if (depth <= kParallelDepth && n >= kParallelItems && m_parallelLists < kMaximumParallelLists) {
                ++m_parallelLists;
                return listInParallel(array, n);
            }
            QVariantList list;
            list.reserve(static_cast<qsizetype>(n));
            for (const element item : array) {
                // Near the top only: the lists there hold the bulk of a document.
                if (depth <= kParallelDepth + 1 && cancelled())
                    break;
                if (!item.is_null())
                    list.append(value(item, depth + 1));
            }
            return list;
        }
        case element_type::STRING: {
            const std::string_view s = e.get_string().value_unsafe();
            return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
        }
        case element_type::INT64:
            return QVariant::fromValue<qlonglong>(e.get_int64().value_unsafe());
        case element_type::UINT64: // above the largest qlonglong
            return static_cast<double>(e.get_uint64().value_unsafe());
        case element_type::DOUBLE:
            return e.get_double().value_unsafe();
        case element_type::BOOL:
            return e.get_bool().value_unsafe();
        case element_type::NULL_VALUE:
            break;
        }
        return {};
    }

private:
    // A project repeats a few dozen keys hundreds of thousands of times: each is made once and
    // shared. The views point into the parsed document, which outlives the conversion.
    const QString& key(std::string_view k)
    {
        auto it = m_keys.find(k);
        if (it == m_keys.end())
            it = m_keys.emplace(k, QString::fromUtf8(k.data(), static_cast<qsizetype>(k.size()))).first;
        return it->second;
    }

    // Not QHash: keyed by QByteArrayView it measured slower than all the rest of the conversion.
    std::unordered_map<std::string_view, QString> m_keys;
    const std::function<bool()>* m_cancelled = nullptr;

    // The long lists near the top of a document (a project's scenes) are converted in parts on
    // several threads; the parsed document is only read meanwhile.
    // A project has a handful of them; a file made of thousands gets no more threads for it.
    static constexpr int kParallelDepth = 2;
    static constexpr std::size_t kParallelItems = 64;
    static constexpr int kMaximumParallelLists = 16;
    int m_parallelLists = 0;

    QVariantList listInParallel(const simdjson::dom::array& array, std::size_t n)
    {
        std::vector<element> items;
        items.reserve(n);
        for (const element item : array)
            items.push_back(item);
        std::vector<QVariant> converted(n);
        parallelFor(n, 16, [&](std::size_t begin, std::size_t end) {
            Converter own(m_cancelled);
            for (std::size_t i = begin; i < end && !own.cancelled(); ++i)
                converted[i] = own.value(items[i], kParallelDepth + 1);
        });
        QVariantList list;
        list.reserve(static_cast<qsizetype>(n));
        for (QVariant& item : converted)
            if (item.isValid()) // nulls convert to nothing
                list.append(std::move(item));
        return list;
    }
};

Expected<QVariant, JsonReadError> convert(const simdjson::padded_string& text,
                                          const std::function<bool()>& cancelled = {})
{
    simdjson::dom::parser parser;
    element root;
    if (const auto error = parser.parse(text).get(root)) {
        // Qt's reader takes a little more (numbers beyond 64 bits) and says where a document
        // breaks; a file simdjson refuses is rare enough to read twice.
        QJsonParseError located;
        const QJsonDocument json = QJsonDocument::fromJson(
            QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())), &located);
        if (json.isObject())
            return QVariant(nullRemovedDictionary(json.object().toVariantMap()));
        if (json.isArray())
            return QVariant(nullRemovedArray(json.array().toVariantList()));
        if (located.error != QJsonParseError::NoError)
            return unexpected(
                JsonReadError{JsonReadError::NotJson,
                              QStringLiteral("%1 at byte %2").arg(located.errorString()).arg(located.offset)});
        return unexpected(JsonReadError{JsonReadError::NotJson, QString::fromUtf8(simdjson::error_message(error))});
    }
    if (!root.is_object() && !root.is_array())
        return unexpected(
            JsonReadError{JsonReadError::NotJson, QStringLiteral("The document is neither an object nor an array.")});
    Converter converter(&cancelled);
    QVariant converted = converter.value(root);
    if (converter.cancelled())
        return unexpected(JsonReadError{JsonReadError::Cancelled, QStringLiteral("The reading was cancelled.")});
    return converted;
}

} // namespace

Expected<QVariant, JsonReadError> JsonVariantReader::parse(QByteArrayView text)
{
    const simdjson::padded_string padded(text.data(), static_cast<std::size_t>(text.size()));
    if (text.size() > 0 && !padded.data())
        return unexpected(
            JsonReadError{JsonReadError::Unreadable, QStringLiteral("Not enough memory to read the document.")});
    return convert(padded);
}

Expected<QVariant, JsonReadError> JsonVariantReader::readFile(const QString& path, qint64 maximumBytes,
                                                              const std::function<bool()>& cancelled)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return unexpected(JsonReadError{JsonReadError::Unreadable, file.errorString()});
    const qint64 size = file.size();
    if (size > maximumBytes)
        return unexpected(JsonReadError{JsonReadError::Unreadable,
                                        QStringLiteral("The file is larger than %1 bytes.").arg(maximumBytes)});
    // Read straight into the parser's padded buffer: no second copy of a large file.
    simdjson::padded_string padded(static_cast<std::size_t>(size));
    if (size > 0 && !padded.data())
        return unexpected(
            JsonReadError{JsonReadError::Unreadable, QStringLiteral("Not enough memory to read the file.")});
    qint64 done = 0;
    while (done < size) {
        const qint64 n = file.read(padded.data() + done, size - done);
        if (n <= 0)
            return unexpected(JsonReadError{JsonReadError::Unreadable, file.errorString().isEmpty()
                                                                           ? QStringLiteral("The file ended early.")
                                                                           : file.errorString()});
        done += n;
    }
    return convert(padded, cancelled);
}

} // namespace zn
