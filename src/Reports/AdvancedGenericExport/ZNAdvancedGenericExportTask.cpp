#include "Reports/AdvancedGenericExport/ZNAdvancedGenericExportTask.h"

#include "Models/ZNFilmedLine.h"
#include "Models/ZNProject.h"
#include "Models/ZNScriptNode.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNWordCount.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Reports/AdvancedGenericExport/ZNColumnPickedRows.h"
#include "Reports/AdvancedGenericExport/ZNColumnPickedWorkbook.h"
#include "Reports/AdvancedGenericExport/ZNDelimitedRowsText.h"

#include <QHash>
#include <QSaveFile>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace zn {

namespace {

// Appends the uuid as toCaseFolded() gives it. Ids are ASCII as a rule, where folding is lowering
// A to Z: done here, into a buffer kept, it costs a fraction of the general folding and its copy.
void appendFolded(QString& out, const QString& uuid)
{
    const qsizetype at = out.size();
    out.resize(at + uuid.size());
    char16_t* folded = reinterpret_cast<char16_t*>(out.data()) + at;
    for (const QChar c : uuid) {
        const char16_t u = c.unicode();
        if (u >= 0x80) {
            out.resize(at);
            out += uuid.toCaseFolded();
            return;
        }
        *folded++ = u >= u'A' && u <= u'Z' ? char16_t(u - u'A' + u'a') : u;
    }
}

// Every filmed line by its uuid ignoring case, the first of the context's order where two
// share one, as the look-up of a single line finds it. The keys share one text.
class FilmedLinesByFoldedUUID {
public:
    explicit FilmedLinesByFoldedUUID(ObjectContext& context)
    {
        std::vector<std::pair<QString, ZNFilmedLine*>> lines;
        qsizetype length = 0;
        for (ZNFilmedLine* line : context.fetch<ZNFilmedLine>())
            if (std::optional<QString> uuid = line->uuid(); uuid && !uuid->isEmpty()) {
                length += uuid->size();
                lines.emplace_back(std::move(*uuid), line);
            }
        m_keys.reserve(length);
        std::vector<qsizetype> ends;
        ends.reserve(lines.size());
        for (const auto& [uuid, line] : lines) {
            appendFolded(m_keys, uuid);
            ends.push_back(m_keys.size());
        }
        // Views taken once the text no longer grows.
        m_lines.reserve(qsizetype(lines.size()));
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const qsizetype begin = i == 0 ? 0 : ends[i - 1];
            const QStringView key = QStringView(m_keys).sliced(begin, ends[i] - begin);
            if (!m_lines.contains(key))
                m_lines.insert(key, lines[i].second);
        }
    }
    ZNFilmedLine* find(const QString& uuid)
    {
        m_key.resize(0);
        appendFolded(m_key, uuid);
        return m_lines.value(QStringView(m_key));
    }

private:
    QString m_keys;
    QHash<QStringView, ZNFilmedLine*> m_lines;
    QString m_key;
};

// Rows passed in batches from the thread that makes them to the one that writes them, a few
// batches ahead at most. Either side may stop it: the writer on an error, the maker at its end.
class RowHandoff {
public:
    using Batch = std::vector<QStringList>;
    static constexpr std::size_t kBatchRows = 256;
    static constexpr std::size_t kBatchesAhead = 8;

    // False once the writer stopped.
    bool put(Batch batch)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_stopped || m_batches.size() < kBatchesAhead; });
        if (m_stopped)
            return false;
        m_batches.push_back(std::move(batch));
        m_changed.notify_all();
        return true;
    }
    // Nothing once the maker ended and every batch was taken, or the handoff stopped.
    std::optional<Batch> take()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_stopped || m_ended || !m_batches.empty(); });
        if (m_stopped || m_batches.empty())
            return std::nullopt;
        Batch batch = std::move(m_batches.front());
        m_batches.pop_front();
        m_changed.notify_all();
        return batch;
    }
    void end() { raise(m_ended); }
    void stop() { raise(m_stopped); }

private:
    void raise(bool& flag)
    {
        const std::lock_guard lock(m_mutex);
        flag = true;
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Batch> m_batches;
    bool m_ended = false;
    bool m_stopped = false;
};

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
    RowHandoff handoff;
    std::thread writer([this, &book, &handoff] {
        while (std::optional<RowHandoff::Batch> batch = handoff.take())
            for (const QStringList& row : *batch)
                if (cancelled() || !book.addRow(row))
                    return handoff.stop();
    });
    struct Joined {
        RowHandoff& handoff;
        std::thread& writer;
        ~Joined()
        {
            handoff.end();
            writer.join();
        }
    };
    {
        const Joined joined{handoff, writer};
        RowHandoff::Batch batch;
        forEachRow(context, [&](QStringList&& row) {
            batch.push_back(std::move(row));
            return batch.size() < RowHandoff::kBatchRows || handoff.put(std::exchange(batch, {}));
        });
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
