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

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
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

// A document parsed and not yet converted, or the answer already (an error, or Qt's reading of
// a document simdjson refuses). The elements point into the parser, which lives as long.
struct Parsed {
    simdjson::padded_string text;
    simdjson::dom::parser parser;
    element root;
    std::optional<Expected<QVariant, JsonReadError>> answer;
};

void parseInto(Parsed& parsed)
{
    const simdjson::padded_string& text = parsed.text;
    if (const auto error = parsed.parser.parse(text).get(parsed.root)) {
        // Qt's reader takes a little more (numbers beyond 64 bits) and says where a document
        // breaks; a file simdjson refuses is rare enough to read twice.
        QJsonParseError located;
        const QJsonDocument json = QJsonDocument::fromJson(
            QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())), &located);
        if (json.isObject())
            parsed.answer = QVariant(nullRemovedDictionary(json.object().toVariantMap()));
        else if (json.isArray())
            parsed.answer = QVariant(nullRemovedArray(json.array().toVariantList()));
        else if (located.error != QJsonParseError::NoError)
            parsed.answer = unexpected(
                JsonReadError{JsonReadError::NotJson,
                              QStringLiteral("%1 at byte %2").arg(located.errorString()).arg(located.offset)});
        else
            parsed.answer =
                unexpected(JsonReadError{JsonReadError::NotJson, QString::fromUtf8(simdjson::error_message(error))});
        return;
    }
    if (!parsed.root.is_object() && !parsed.root.is_array())
        parsed.answer = unexpected(
            JsonReadError{JsonReadError::NotJson, QStringLiteral("The document is neither an object nor an array.")});
}

Expected<QVariant, JsonReadError> convert(const Parsed& parsed, const std::function<bool()>& cancelled = {})
{
    if (parsed.answer)
        return *parsed.answer;
    Converter converter(&cancelled);
    QVariant converted = converter.value(parsed.root);
    if (converter.cancelled())
        return unexpected(JsonReadError{JsonReadError::Cancelled, QStringLiteral("The reading was cancelled.")});
    return converted;
}

void readAndParse(const QString& path, qint64 maximumBytes, Parsed& parsed)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        parsed.answer = unexpected(JsonReadError{JsonReadError::Unreadable, file.errorString()});
        return;
    }
    const qint64 size = file.size();
    if (size > maximumBytes) {
        parsed.answer = unexpected(JsonReadError{
            JsonReadError::Unreadable, QStringLiteral("The file is larger than %1 bytes.").arg(maximumBytes)});
        return;
    }
    // Read straight into the parser's padded buffer: no second copy of a large file.
    parsed.text = simdjson::padded_string(static_cast<std::size_t>(size));
    if (size > 0 && !parsed.text.data()) {
        parsed.answer =
            unexpected(JsonReadError{JsonReadError::Unreadable, QStringLiteral("Not enough memory to read the file.")});
        return;
    }
    qint64 done = 0;
    while (done < size) {
        const qint64 n = file.read(parsed.text.data() + done, size - done);
        if (n <= 0) {
            parsed.answer = unexpected(JsonReadError{
                JsonReadError::Unreadable,
                file.errorString().isEmpty() ? QStringLiteral("The file ended early.") : file.errorString()});
            return;
        }
        done += n;
    }
    parseInto(parsed);
}

} // namespace

Expected<QVariant, JsonReadError> JsonVariantReader::parse(QByteArrayView text)
{
    Parsed parsed;
    parsed.text = simdjson::padded_string(text.data(), static_cast<std::size_t>(text.size()));
    if (text.size() > 0 && !parsed.text.data())
        return unexpected(
            JsonReadError{JsonReadError::Unreadable, QStringLiteral("Not enough memory to read the document.")});
    parseInto(parsed);
    return convert(parsed);
}

Expected<QVariant, JsonReadError> JsonVariantReader::readFile(const QString& path, qint64 maximumBytes,
                                                              const std::function<bool()>& cancelled)
{
    if (!cancelled) {
        Parsed parsed;
        readAndParse(path, maximumBytes, parsed);
        return convert(parsed);
    }
    // Reading and parsing cannot stop part way, and take seconds for a large project on a loaded
    // machine, or for ever on a stalled mount: they run on a thread of their own, left to finish
    // and free what it made alone once the reading is cancelled, so that a cancel or quit need
    // not wait for them.
    auto promise = std::make_shared<std::promise<std::shared_ptr<Parsed>>>();
    std::future<std::shared_ptr<Parsed>> future = promise->get_future();
    try {
        std::thread([promise, path, maximumBytes] {
            auto parsed = std::make_shared<Parsed>();
            readAndParse(path, maximumBytes, *parsed);
            promise->set_value(std::move(parsed));
        }).detach();
    } catch (const std::system_error& error) {
        return unexpected(
            JsonReadError{JsonReadError::Unreadable,
                          QStringLiteral("The file cannot be read: %1").arg(QString::fromLocal8Bit(error.what()))});
    }
    while (future.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
        if (cancelled())
            return unexpected(JsonReadError{JsonReadError::Cancelled, QStringLiteral("The reading was cancelled.")});
    const std::shared_ptr<Parsed> parsed = future.get();
    return convert(*parsed, cancelled);
}

} // namespace zn
