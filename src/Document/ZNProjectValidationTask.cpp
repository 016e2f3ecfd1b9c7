#include "Document/ZNProjectValidationTask.h"

#include "Document/DocumentLog.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNWord.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <QHash>

#include <algorithm>

namespace zn {

namespace {

// One item per line, in the order lines were first found.
class FixItemSet {
public:
    ZNProjectFixItem* find(const ObjectId& id)
    {
        auto it = m_index.constFind(id.uriRepresentation());
        return it == m_index.constEnd() ? nullptr : &m_items[*it];
    }
    void add(ZNProjectFixItem item)
    {
        m_index.insert(item.targetObjectID.uriRepresentation(), m_items.size());
        m_items.push_back(std::move(item));
    }
    std::vector<ZNProjectFixItem> take() { return std::move(m_items); }

private:
    std::vector<ZNProjectFixItem> m_items;
    QHash<QString, size_t> m_index;
};

std::optional<QString> languageCodeOf(const ZNSpokenLine& line)
{
    const ZNLanguage* language = line.language();
    return language ? language->code() : std::nullopt;
}

ZNProjectFixItem spokenLineItem(const ZNSpokenLine& line, quint64 option)
{
    return ZNProjectFixItem{line.objectId(), option, line.startTime(), languageCodeOf(line)};
}

} // namespace

ZNProjectValidationTask::ZNProjectValidationTask(ZNTaskDocument* document) : ZNBaseReadOnlyTask(document) {}

bool ZNProjectValidationTask::taskMain()
{
    updateMessage(QStringLiteral("Validating project..."));
    ObjectContext* context = childManagedObjectContext();
    FixItemSet items;
    const size_t languageCount = ZNLanguage::allProjectLanguagesInContext(context).size();

    const std::vector<ZNFilmedLine*> filmedLines = context->fetch<ZNFilmedLine>();
    const qint64 filmedCount = static_cast<qint64>(filmedLines.size());
    for (qint64 i = 0; i < filmedCount; ++i) {
        const ZNFilmedLine* line = filmedLines[static_cast<size_t>(i)];
        if (line->spokenLines().size() < languageCount)
            items.add(ZNProjectFixItem{line->objectId(), ZNProjectFixMissingSpokenLines, 0.0, std::nullopt});
        updateProgressWithItemIndexReportInterval(i, filmedCount, 0.25, 0.0, 20);
    }

    for (const ZNSpokenLine* line : context->fetch<ZNSpokenLine>()) {
        const std::vector<ZNWord*> words = line->sortedWordList();
        quint32 end = 0;
        if (!words.empty()) {
            const ZNTextRange range = words.back()->range();
            end = static_cast<quint32>(range.location) + static_cast<quint32>(range.length);
        }
        if (end != static_cast<quint32>(line->scriptText().size()) && !items.find(line->objectId()))
            items.add(spokenLineItem(*line, ZNProjectFixWords));
    }

    const std::vector<ZNWord*> words = context->fetch<ZNWord>();
    const qint64 wordCount = static_cast<qint64>(words.size());
    for (qint64 i = 0; i < wordCount; ++i) {
        if (cancelled())
            break;
        const ZNWord* word = words[static_cast<size_t>(i)];
        updateProgressWithItemIndexReportInterval(i, wordCount, 1.0, 0.25, 100);
        const ZNSpokenLine* line = word->spokenLine();
        const QString text = line ? line->scriptText() : QString();
        const ZNTextRange range = word->range();
        quint64 option = ZNProjectFixNone;
        if (!text.isEmpty() && text != QLatin1String("*")
            && (range.location < 0 || range.length < 0 || range.location >= text.size()
                || range.location + range.length > text.size())) {
            qCInfo(lcDocument).noquote() << QStringLiteral("%1 -> {%2, %3}").arg(text).arg(range.location).arg(range.length);
            option = ZNProjectFixWords;
        }
        const double start = word->normalStart().value_or(0.0);
        const double length = word->normalDuration().value_or(0.0);
        if (start < 0.0 || start > 1.0) {
            qCInfo(lcDocument).noquote() << QStringLiteral("Wrong start = %1, %2").arg(start).arg(length);
            option |= ZNProjectFixWordTimings;
        } else if (length < 0.0 || start + length > 1.00000001) {
            qCInfo(lcDocument).noquote() << QStringLiteral("Wrong duration = %1, %2").arg(length).arg(start + length);
            option |= ZNProjectFixWordTimings;
        } else if (word->duration() < m_minDurationOfWord) {
            qCInfo(lcDocument).noquote() << QStringLiteral("Too short duration %1").arg(m_minDurationOfWord);
            option |= ZNProjectFixWordTimings;
        }
        if (option == ZNProjectFixNone)
            continue;
        if (!line) {
            qCInfo(lcDocument) << "No object ID? or word has no spoken line!";
            continue;
        }
        // Findings on one line add up: a line with a text and a timing fault needs both repairs.
        if (ZNProjectFixItem* item = items.find(line->objectId()))
            item->fixOption |= option;
        else
            items.add(spokenLineItem(*line, option));
    }
    if (cancelled())
        return false;

    m_fixItems = items.take();
    std::stable_sort(m_fixItems.begin(), m_fixItems.end(), [](const ZNProjectFixItem& a, const ZNProjectFixItem& b) {
        if (a.startTime != b.startTime)
            return a.startTime < b.startTime;
        return a.languageCode.value_or(QString()) < b.languageCode.value_or(QString());
    });
    return true;
}

} // namespace zn
