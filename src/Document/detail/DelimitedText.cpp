#include "Document/detail/DelimitedText.h"

#include <optional>
#include <utility>

namespace zn::detail {

namespace {

class RowReader {
public:
    RowReader(QStringView text, QChar delimiter, DelimitedTextOptions options)
        : m_text(text), m_delimiter(delimiter), m_options(options)
    {
    }

    std::vector<QStringList> rows()
    {
        std::vector<QStringList> rows;
        const qsizetype n = m_text.size();
        while (m_pos < n) {
            // At the start of a line.
            if (isLineEnd(m_pos)) {
                skipLineEnd();
                continue;
            }
            if (m_options.commentLines && m_text[m_pos] == u'#') {
                while (m_pos < n && !isLineEnd(m_pos))
                    ++m_pos;
                continue;
            }
            QStringList row;
            bool lineEnded = false;
            while (!lineEnded) {
                row.append(field());
                if (m_pos < n && m_text[m_pos] == m_delimiter) {
                    ++m_pos;
                } else {
                    skipLineEnd();
                    lineEnded = true;
                }
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }

private:
    bool isLineEnd(qsizetype i) const
    {
        const QChar c = m_text[i];
        if (c == u'\n' || c == u'\r')
            return true;
        return m_options.unicodeLineEnds && (c == QChar(0x85) || c == QChar(0x2028) || c == QChar(0x2029));
    }
    bool endsField(qsizetype i) const { return i >= m_text.size() || m_text[i] == m_delimiter || isLineEnd(i); }
    void skipLineEnd()
    {
        if (m_pos >= m_text.size())
            return;
        const bool crlf = m_text[m_pos] == u'\r' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == u'\n';
        m_pos += crlf ? 2 : 1;
    }

    // One field from m_pos, which is left on the delimiter, the line end or the end of the text.
    QString field()
    {
        if (m_pos < m_text.size() && m_text[m_pos] == u'"')
            if (std::optional<QString> quoted = quotedField())
                return *std::move(quoted);
        const qsizetype start = m_pos;
        while (!endsField(m_pos))
            ++m_pos;
        return m_text.sliced(start, m_pos - start).toString();
    }

    // The field at the opening quote at m_pos when its quote closes as a quoted field's does;
    // nothing, and m_pos unmoved, when it does not: hand-typed text such as «"Wait!" she says»
    // or a lone opening quote stays as it stands instead of swallowing the rows after it.
    std::optional<QString> quotedField()
    {
        const qsizetype n = m_text.size();
        qsizetype i = m_pos + 1;
        qsizetype close = -1;
        while (i < n) {
            const qsizetype quote = m_text.indexOf(u'"', i);
            if (quote < 0)
                return std::nullopt;
            if (quote + 1 < n && m_text[quote + 1] == u'"') {
                i = quote + 2;
                continue;
            }
            close = quote;
            break;
        }
        if (close < 0)
            return std::nullopt;
        qsizetype after = close + 1;
        while (after < n && m_text[after] == u' ' && m_delimiter != u' ')
            ++after;
        if (!endsField(after))
            return std::nullopt;
        QString field = m_text.sliced(m_pos + 1, close - m_pos - 1).toString();
        field.replace(QLatin1String("\"\""), QLatin1String("\""));
        field += m_text.sliced(close + 1, after - close - 1);
        m_pos = after;
        return field;
    }

    QStringView m_text;
    QChar m_delimiter;
    DelimitedTextOptions m_options;
    qsizetype m_pos = 0;
};

} // namespace

std::vector<QStringList> parseDelimitedRows(QStringView text, QChar delimiter, DelimitedTextOptions options)
{
    return RowReader(text, delimiter, options).rows();
}

} // namespace zn::detail
