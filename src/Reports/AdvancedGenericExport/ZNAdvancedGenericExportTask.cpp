#include "Reports/AdvancedGenericExport/ZNAdvancedGenericExportTask.h"

#include "Models/ZNFilmedLine.h"
#include "Models/ZNProject.h"
#include "Models/ZNScriptNode.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNWordCount.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Reports/AdvancedGenericExport/ZNBoundedHandoff.h"
#include "Reports/AdvancedGenericExport/ZNColumnPickedRows.h"
#include "Reports/AdvancedGenericExport/ZNColumnPickedWorkbook.h"
#include "Reports/AdvancedGenericExport/ZNDelimitedRowsText.h"

#include <QSaveFile>

#include <thread>
#include <unordered_map>
#include <utility>

namespace zn {

namespace {

// An id as the look-up compares it: as toCaseFolded() folds it. Ids are ASCII as a rule, where
// folding is lowering A to Z: done on the fly there, the text is neither copied nor folded whole.
class FoldedUUID {
public:
    explicit FoldedUUID(QString uuid) : m_text(std::move(uuid))
    {
        for (const QChar c : std::as_const(m_text)) {
            if (c.unicode() >= 0x80) {
                m_ascii = false;
                m_hash = kBasis;
                for (const QChar folded : m_text.toCaseFolded())
                    mix(folded.unicode());
                return;
            }
            mix(lowered(c.unicode()));
        }
    }
    std::size_t hash() const { return m_hash; }
    friend bool operator==(const FoldedUUID& a, const FoldedUUID& b)
    {
        if (a.m_hash != b.m_hash || (a.m_ascii && b.m_ascii && a.m_text.size() != b.m_text.size()))
            return false;
        if (!(a.m_ascii && b.m_ascii))
            return a.m_text.toCaseFolded() == b.m_text.toCaseFolded();
        return std::equal(a.m_text.cbegin(), a.m_text.cend(), b.m_text.cbegin(),
                          [](QChar x, QChar y) { return lowered(x.unicode()) == lowered(y.unicode()); });
    }

private:
    static char16_t lowered(char16_t u) { return u >= u'A' && u <= u'Z' ? char16_t(u - u'A' + u'a') : u; }
    // FNV-1a over the folded text's units, whichever way it was folded.
    static constexpr std::size_t kBasis = 14695981039346656037ull;
    void mix(char16_t u) { m_hash = (m_hash ^ u) * 1099511628211ull; }

    QString m_text;
    bool m_ascii = true;
    std::size_t m_hash = kBasis;
};

// Every filmed line by its uuid ignoring case, the first of the context's order where two
// share one, as the look-up of a single line finds it.
class FilmedLinesByFoldedUUID {
public:
    explicit FilmedLinesByFoldedUUID(ObjectContext& context)
    {
        const std::vector<ZNFilmedLine*> lines = context.fetch<ZNFilmedLine>();
        m_lines.reserve(lines.size());
        for (ZNFilmedLine* line : lines)
            if (std::optional<QString> uuid = line->uuid(); uuid && !uuid->isEmpty())
                m_lines.try_emplace(FoldedUUID(std::move(*uuid)), line);
    }
    ZNFilmedLine* find(const QString& uuid) const
    {
        const auto found = m_lines.find(FoldedUUID(uuid));
        return found != m_lines.end() ? found->second : nullptr;
    }

private:
    struct Hash {
        std::size_t operator()(const FoldedUUID& key) const { return key.hash(); }
    };
    std::unordered_map<FoldedUUID, ZNFilmedLine*, Hash> m_lines;
};

// Rows go to the writer in batches, a few batches ahead at most.
using RowBatch = std::vector<QStringList>;
constexpr std::size_t kBatchRows = 256;
constexpr std::size_t kBatchesAhead = 8;

// The text written to the file each time it grows past this.
constexpr qsizetype kTextPieceBytes = 256 * 1024;

QByteArray delimitedText(const std::vector<QStringList>& rows, ZNDelimitedRowsText::Format format)
{
    ZNDelimitedRowsText text(format);
    for (const QStringList& row : rows)
        text.addRow(row);
    return text.takeText();
}

} // namespace

std::unique_ptr<ObjectContext> ZNAdvancedGenericExportTask::makeChildContext(ObjectContext& main)
{
    // The words are most of a project's objects, and only their count is read: it is taken here
    // as a refresh of the copy would count it, and the copy is made without them.
    m_wordCounts.clear();
    if (std::any_of(columnTypes.cbegin(), columnTypes.cend(), [](const ZNFilmedLineColumnType& column) {
            return column.type == ZNFilmedLineColumnType::kWordsColumn;
        }))
        for (const ZNSpokenLine* line : main.fetch<ZNSpokenLine>())
            m_wordCounts.emplace(line->objectId().number, znWordsOfOwnWordObjects(*line).value_or(0));
    return main.createChildContext({QStringLiteral("ZNWord")});
}

void ZNAdvancedGenericExportTask::rowMade(qint64 index, qint64 count)
{
    updateProgressWithItemIndexReportInterval(index, count, 0.5, 0.0, 20);
}

void ZNAdvancedGenericExportTask::forEachRow(ObjectContext& context, const std::function<bool(QStringList&&)>& take,
                                             const std::function<void(qint64)>& rowsToCome)
{
    ZNProject* project = ZNProject::projectInManagedObjectContext(&context);
    std::vector<ZNFilmedLine*> lines;
    if (project) {
        FilmedLinesByFoldedUUID byUUID(context);
        lines.reserve(std::size_t(exportLineUUIDs.size()));
        for (const QString& uuid : exportLineUUIDs)
            if (ZNFilmedLine* line = byUUID.find(uuid))
                lines.push_back(line);
    }
    if (rowsToCome)
        rowsToCome(1 + qint64(lines.size()));
    QStringList header;
    for (const ZNFilmedLineColumnType& column : columnTypes)
        header.append(column.title());
    if (!take(std::move(header)) || !project)
        return;
    // The option as the project's values make it; the texts are formatted from it at each read,
    // so no line's texts need refreshing here.
    project->reloadTimeCodeOptionLeavingScenes();
    qint64 number = 0;
    for (ZNFilmedLine* line : project->sortedFilmedLinesWithoutFiltering())
        line->setLineNumber(++number);
    ZNColumnPickedRows rows(columnTypes, context, *project, ZNScriptNode::exportsMarkup(), m_wordCounts);
    const qint64 count = qint64(lines.size());
    for (qint64 i = 0; i < count && !cancelled(); ++i) {
        if (!take(rows.row(*lines[std::size_t(i)])))
            return;
        rowMade(i, count);
    }
    updateProgress(0.5);
}

QByteArray ZNAdvancedGenericExportTask::csvData(const std::vector<QStringList>& rows)
{
    return delimitedText(rows, ZNDelimitedRowsText::Format::CSV);
}

QByteArray ZNAdvancedGenericExportTask::tsvData(const std::vector<QStringList>& rows)
{
    return delimitedText(rows, ZNDelimitedRowsText::Format::TSV);
}

std::optional<ZNError> ZNAdvancedGenericExportTask::writeWorkbook(const QString& path,
                                                                  const std::vector<ZNFilmedLineColumnType>& columns,
                                                                  const std::vector<QStringList>& rows,
                                                                  bool textsKeepMarkup)
{
    ZNColumnPickedWorkbook book(path, columns, textsKeepMarkup);
    book.expectRows(qint64(rows.size()));
    for (const QStringList& row : rows)
        if (!book.addRow(row))
            break;
    return book.finish();
}

std::optional<ZNError> ZNAdvancedGenericExportTask::exportWorkbook(ObjectContext& context, bool textsKeepMarkup)
{
    // The library writes on a thread of its own while the project is read: one waited for the
    // other before.
    ZNColumnPickedWorkbook book(exportURL, columnTypes, textsKeepMarkup);
    ZNBoundedHandoff<RowBatch> handoff(kBatchesAhead);
    std::thread writer([this, &book, &handoff] {
        while (std::optional<RowBatch> batch = handoff.take())
            for (const QStringList& row : *batch)
                if (cancelled() || !book.addRow(row))
                    return handoff.stop();
    });
    struct Joined {
        ZNBoundedHandoff<RowBatch>& handoff;
        std::thread& writer;
        ~Joined()
        {
            handoff.end();
            writer.join();
        }
    };
    {
        const Joined joined{handoff, writer};
        RowBatch batch;
        forEachRow(
            context,
            [&](QStringList&& row) {
                batch.push_back(std::move(row));
                return batch.size() < kBatchRows || handoff.put(std::exchange(batch, {}));
            },
            [&book](qint64 rows) { book.expectRows(rows); });
        if (!batch.empty() && !cancelled())
            handoff.put(std::move(batch));
    }
    // Dropped unfinished, the workbook leaves the file it would replace as it was.
    if (cancelled())
        return std::nullopt;
    return book.finish();
}

bool ZNAdvancedGenericExportTask::taskMain()
{
    ObjectContext* context = childManagedObjectContext();
    if (!context)
        return false;
    updateMessage(QStringLiteral("Exporting..."));
    updateProgress(0.0);
    // As the script columns' texts are taken (ZNScriptNode::exportScriptText).
    if (format == ZNAdvancedExportFormat::XLSX) {
        if (std::optional<ZNError> error = exportWorkbook(*context, ZNScriptNode::exportsMarkup())) {
            setLastError(*error);
            return false;
        }
        updateProgress(1.0);
        return !cancelled();
    }
    // Each row becomes text as it is made, written a piece at a time: the table is never held
    // whole. Dropped uncommitted, the file leaves the one it would replace as it was.
    QSaveFile file(exportURL);
    const auto failed = [this, &file] {
        setLastError(ZNError(QStringLiteral("QFile"), int(file.error()), file.errorString()));
        return false;
    };
    if (!file.open(QIODevice::WriteOnly))
        return failed();
    ZNDelimitedRowsText text(format == ZNAdvancedExportFormat::CSV ? ZNDelimitedRowsText::Format::CSV
                                                                   : ZNDelimitedRowsText::Format::TSV);
    const auto written = [&file, &text] {
        const bool ok = file.write(text.text()) == text.text().size();
        text.clearKeepingRoom();
        return ok;
    };
    bool ok = true;
    forEachRow(*context, [&](QStringList&& row) {
        text.addRow(row);
        return text.text().size() < kTextPieceBytes || (ok = written());
    });
    if (cancelled())
        return false;
    if (!(ok && written()))
        return failed();
    updateProgress(0.9);
    if (!file.commit())
        return failed();
    updateProgress(1.0);
    return true;
}

} // namespace zn
