/*
 * Collects the project's lines and markers as rows of text, sorts them and writes them as a UTF-8
 * tab-separated file. The rows live in m_rows: projectDictionaryRepresentation fills them and
 * returns only their indices, and writeData ignores its argument and writes m_rows, so the first
 * has to run before the second.
 */
#include "SubtitleFormats/Conforming/ZNDataExportAsTextForRozovarizuded.h"

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Models/ZNProject.h"
#include "SubtitleFormats/SubtitleFormatsLog.h"

#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>

namespace zn {

QStringList ZNComformaliserData::arrayRepresentation() const
{
    // Each matching character becomes its own blank, so a CR LF pair leaves two. The set includes
    // the Unicode line and paragraph separators.
    static const QRegularExpression breaks(QStringLiteral("[\\t\\n\\r\\x{2028}\\x{2029}]"));
    QStringList fields{startTimecode, endTimecode, uuid, text};
    for (QString& field : fields)
        field.replace(breaks, QStringLiteral(" "));
    return fields;
}

QVariantMap ZNDataExportAsTextForRozovarizuded::projectDictionaryRepresentation()
{
    m_rows.clear();
    for (const QVariant& entry : allFilmedLinesAsDictionaryRepresentation()) {
        const QVariantMap line = entry.toMap();
        // The initializer follows the struct's field order, identifier first, which differs from
        // the column order in the file.
        m_rows.push_back({line.value(QStringLiteral("uuid")).toString(),
                          line.value(QStringLiteral("startTimecode")).toString(),
                          line.value(QStringLiteral("endTimecode")).toString(),
                          line.value(QStringLiteral("nonMarkdownVisibleText")).toString()});
    }
    const ZNProject* project = projectInChildContext();
    const std::shared_ptr<ZNTimeCodeOption> timecode =
        project ? project->timeCodeOption() : ZNTimeCodeOption::defaultTimeCodeOption();
    for (const QVariant& entry : allMarkersAsDictionaryRepresentation()) {
        const QVariantMap marker = entry.toMap();
        const QString time = timecode->timeCodeStringFromTimeInterval(marker.value(QStringLiteral("time")).toDouble());
        // A marker is a point in time, so start and end are the same timecode; id 7 gives the
        // identifier Marker_7.
        m_rows.push_back({QStringLiteral("Marker_") + marker.value(QStringLiteral("id")).toString(), time, time,
                          marker.value(QStringLiteral("name")).toString()});
    }
    // The sort is stable, so rows with equal timecodes keep the order they were added in, lines
    // before markers.
    std::stable_sort(m_rows.begin(), m_rows.end(), [](const ZNComformaliserData& a, const ZNComformaliserData& b) {
        return std::tie(a.startTimecode, a.endTimecode) < std::tie(b.startTimecode, b.endTimecode);
    });
    QVariantList items;
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        items.append(QVariant::fromValue(qulonglong(i)));
    return {{QStringLiteral("items"), items}};
}

bool ZNDataExportAsTextForRozovarizuded::writeData(const QVariantMap&)
{
    QStringList rows;
    for (const ZNComformaliserData& row : m_rows)
        rows << row.arrayRepresentation().join(u'\t');
    // Line breaks stand only between rows, so the last row has none after it and an empty list
    // gives an empty file.
    const QByteArray bytes = rows.join(u'\n').toUtf8();
    // A failed write keeps the list that was there.
    QSaveFile file(exportFileURL());
    // The steps stop at the first failure. commit() puts the finished temporary file in place of
    // the target, so it comes last and only after all bytes were taken.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        qCWarning(lcSubtitleFormats, "Failed to write TSV export file for Comformalizer.");
        setLastError(ZNError(int(file.error()), file.errorString()));
        return false;
    }
    return true;
}

} // namespace zn
