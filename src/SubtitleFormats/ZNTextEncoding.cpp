/*
 * Decodes whole byte arrays strictly, giving no text at all when a part is invalid. Named code
 * pages go through iconv converters kept per thread, UTF-8 through Qt.
 */
#include "SubtitleFormats/ZNTextEncoding.h"

#include <QStringDecoder>

#include <map>
#include <string>
#include <vector>

#include <iconv.h>

namespace zn {

namespace {

// Converters opened once per thread and code page: opening one costs more than a subtitle's text.
class Converters {
public:
    // Runs when the thread ends; failed openings are stored as -1 and must not be closed.
    ~Converters()
    {
        for (auto& [name, converter] : m_open)
            if (converter != iconv_t(-1))
                iconv_close(converter);
    }
    iconv_t get(const char* charset)
    {
        auto found = m_open.find(charset);
        if (found == m_open.end())
            found = m_open.emplace(charset, iconv_open("UTF-16LE", charset)).first;
        // Returns the converter to its initial state, as an earlier text that failed may have left
        // it halfway through a sequence.
        if (found->second != iconv_t(-1))
            iconv(found->second, nullptr, nullptr, nullptr, nullptr);
        return found->second;
    }

private:
    std::map<std::string, iconv_t> m_open;
};

} // namespace

std::optional<QString> decodeText(QByteArrayView bytes, const char* charset)
{
    // Returned before the charset is looked up, so empty input succeeds even with an unknown one.
    if (bytes.isEmpty())
        return QString();
    thread_local Converters converters;
    iconv_t converter = converters.get(charset);
    if (converter == iconv_t(-1))
        return std::nullopt;
    // Every input byte gives at most two UTF-16 units (four bytes) in the code pages used here.
    std::vector<char> out(std::size_t(bytes.size()) * 4 + 8);
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = std::size_t(bytes.size());
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    const std::size_t result = iconv(converter, &in, &inLeft, &outPtr, &outLeft);
    // The second iconv call flushes what the converter still holds, and runs only if the whole
    // input was converted.
    const bool ok = result != std::size_t(-1) && inLeft == 0 &&
                    iconv(converter, nullptr, nullptr, &outPtr, &outLeft) != std::size_t(-1);
    if (!ok)
        return std::nullopt;
    const std::size_t written = out.size() - outLeft;
    // UTF-16LE takes two bytes a unit, so 12 bytes written make a QString of 6 units.
    return QString(reinterpret_cast<const QChar*>(out.data()), qsizetype(written / 2));
}

std::optional<QString> decodeStrictUtf8(QByteArrayView bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    // Stateless makes a sequence cut off at the end an error instead of keeping it for a next
    // call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() does its work on conversion to QString, so the text must be a QString before
    // hasError() is asked.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace zn
