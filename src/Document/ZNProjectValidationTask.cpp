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

// A line whose words no longer end at the end of its text needs new words; a word outside its
// text, or timed outside its line or too short, needs the words or their timings repaired.
void validateSpokenLine(const ZNSpokenLine& line, double minDurationOfWord, FixItemSet& items)
{
    const std::vector<ZNWord*> words = line.sortedWordList();
    const QString text = line.scriptText();
    quint32 end = 0;
    if (!words.empty()) {
        const ZNTextRange range = words.back()->range();
        end = static_cast<quint32>(range.location) + static_cast<quint32>(range.length);
    }
    if (end != static_cast<quint32>(text.size()) && !items.find(line.objectId()))
        items.add(spokenLineItem(line, ZNProjectFixWords));
    for (const ZNWord* word : words) {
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
        } else if (word->duration() < minDurationOfWord) {
            qCInfo(lcDocument).noquote() << QStringLiteral("Too short duration %1").arg(minDurationOfWord);
            option |= ZNProjectFixWordTimings;
        }
        if (option == ZNProjectFixNone)
            continue;
        // Findings on one line add up: a line with a text and a timing fault needs both repairs.
        if (ZNProjectFixItem* item = items.find(line.objectId()))
            item->fixOption |= option;
        else
            items.add(spokenLineItem(line, option));
    }
}

} // namespace

ZNProjectValidationTask::ZNProjectValidationTask(ZNTaskDocument* document) : ZNBaseReadOnlyTask(document) {}

bool ZNProjectValidationTask::taskMain()
{
    updateMessage(QStringLiteral("Validating project..."));
    ObjectContext* context = childManagedObjectContext();
    FixItemSet items;
    const size_t languageCount = ZNLanguage::allProjectLanguagesInContext(context).size();

    // One pass over the filmed lines reaches every spoken line and word through the relations:
    // a fetch of each kind would walk the whole copied graph three times.
    const std::vector<ZNFilmedLine*> filmedLines = context->fetch<ZNFilmedLine>();
    const qint64 filmedCount = static_cast<qint64>(filmedLines.size());
    for (qint64 i = 0; i < filmedCount && !cancelled(); ++i) {
        const ZNFilmedLine* filmed = filmedLines[static_cast<size_t>(i)];
        const std::vector<ZNSpokenLine*> spokenLines = filmed->spokenLines();
        if (spokenLines.size() < languageCount)
            items.add(ZNProjectFixItem{filmed->objectId(), ZNProjectFixMissingSpokenLines, 0.0, std::nullopt});
        updateProgressWithItemIndexReportInterval(i, filmedCount, 1.0, 0.0, 20);
        for (const ZNSpokenLine* line : spokenLines)
            validateSpokenLine(*line, m_minDurationOfWord, items);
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
