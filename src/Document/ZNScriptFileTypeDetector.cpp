/*
 * Recognises script and project files by what they contain. The checks that take a path read
 * through readHead, which caps the bytes and reports failure and truncation, and then decode them,
 * so that the tests run on characters whatever the encoding. The SQLite check works on bytes the
 * caller already holds. Delimited text costs the most: isGenericCSVFile parses the whole text once
 * per candidate delimiter and lets isPossibleCSVData judge the rows. No state is kept between
 * calls.
 */
#include "Document/ZNScriptFileTypeDetector.h"

#include "Document/DocumentLog.h"
#include "Document/detail/DelimitedText.h"
#include "Common/Files/ZNTextDecoding.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace zn {

namespace {

// The magic and the XML root sit at the start; reading more of a large (or binary) file only
// costs time.
constexpr qint64 kHeadBytes = 1 << 20;
// Delimited text is parsed whole; beyond this it is no script table we could import anyway.
constexpr qint64 kMaxDelimitedBytes = qint64(256) << 20;

// Marks our XML store (Platform/ObjectGraph's XML serialisation) right after the prolog.
const QString kXmlStoreRoot = QStringLiteral("<zarnel-object-graph");

// Test ok before using bytes: after an error part way through a read, bytes may hold a partial
// result.
struct ReadResult {
    QByteArray bytes;
    bool truncated = false;
    bool ok = false;
};

ReadResult readHead(const QString& path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcDocument) << "Cannot read" << path << ":" << file.errorString();
        return {};
    }
    ReadResult r;
    // QIODevice::read(n) allocates n bytes up front: ask for no more than the file holds.
    r.bytes = file.read(file.isSequential() ? limit : std::min(limit, file.size()));
    r.truncated = !file.atEnd();
    r.ok = file.error() == QFileDevice::NoError;
    if (!r.ok)
        qCWarning(lcDocument) << "Cannot read" << path << ":" << file.errorString();
    return r;
}

} // namespace

bool ZNScriptFileTypeDetector::isZarnelTextFile(const QString& path)
{
    const ReadResult head = readHead(path, kHeadBytes);
    if (!head.ok)
        return false;
    const QString text = decodeUnlabelledText(head.bytes, head.truncated).text;
    return text.startsWith(QLatin1String(kZarnelTextMagic));
}

bool ZNScriptFileTypeDetector::isZarnelCoreDataXMLFile(const QString& path)
{
    const ReadResult head = readHead(path, kHeadBytes);
    if (!head.ok)
        return false;
    const QString text = decodeUnlabelledText(head.bytes, head.truncated).text;
    // Blanks before the first tag are tolerated, and the root is then searched for in the whole
    // head, because a prolog of any length may precede it.
    if (!text.trimmed().startsWith(u'<'))
        return false;
    return text.contains(kXmlStoreRoot);
}

bool ZNScriptFileTypeDetector::isProjectDataJSONFile(const QString& path)
{
    static const QRegularExpression firstKey(QStringLiteral(
        "^\\s*\\{\\s*\"(characters|detectionSymbols|languages|markers|mediaFiles|project|scenes)\"\\s*:"));
    // The pattern is anchored at the start and ends with the first key, so a short head is enough.
    const ReadResult head = readHead(path, 4096);
    if (!head.ok)
        return false;
    return firstKey.match(decodeUnlabelledText(head.bytes, head.truncated).text).hasMatch();
}

bool ZNScriptFileTypeDetector::isZarnel2SQLiteProjectWithData(QByteArrayView data)
{
    // Fifteen letters are compared, but the SQLite header has a sixteenth byte, a NUL, so data of
    // exactly 15 bytes is refused.
    if (data.size() <= 15) {
        qCDebug(lcDocument) << "File is too small??";
        return false;
    }
    const QByteArrayView head = data.first(15);
    if (!isValidUtf8(head))
        return false;
    const QString text = QString::fromUtf8(head);
    qCDebug(lcDocument).noquote() << "*******" << text;
    return text.toLower() == QLatin1String("sqlite format 3");
}

ZNScriptFileTypeDetector::CSVDataCheck ZNScriptFileTypeDetector::isPossibleCSVData(const std::vector<QStringList>& rows)
{
    if (rows.size() < 2)
        return {};
    qsizetype columns = 0;
    int changes = 0;
    for (const QStringList& row : rows) {
        if (columns == 0)
            columns = row.size();
        // Each row is compared with the one before it. Field counts of 1, 5, 5, 5 make one change
        // and report 5 columns; 3, 4, 3, 4, 3 make four changes and are refused.
        if (columns != row.size()) {
            columns = row.size();
            ++changes;
        }
    }
    return {changes <= 3 && columns != 0, static_cast<int>(columns)};
}

std::optional<QChar> ZNScriptFileTypeDetector::isGenericCSVFile(const QString& path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == QLatin1String("tab") || extension == QLatin1String("tsv"))
        return QChar(u'\t');
    const ReadResult file = readHead(path, kMaxDelimitedBytes);
    // A table cut at the limit would end in a broken row, so it is not judged at all.
    if (!file.ok || file.truncated)
        return std::nullopt;
    const QString text = decodeUnlabelledText(file.bytes).text;
    std::optional<QChar> best;
    int bestColumns = 0;
    for (const QChar delimiter : {QChar(u'\t'), QChar(u','), QChar(u';')}) {
        const CSVDataCheck check = isPossibleCSVData(detail::parseDelimitedRows(text, delimiter));
        // The comparison is strict, so on a tie the earlier delimiter stays: 3 columns with both
        // comma and semicolon answer comma.
        if (check.possible && *check.columnCount > bestColumns) {
            best = delimiter;
            bestColumns = *check.columnCount;
        }
    }
    return best;
}

} // namespace zn
