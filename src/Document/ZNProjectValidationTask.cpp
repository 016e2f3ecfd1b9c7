#include "Document/ZNProjectValidationTask.h"

#include "Document/DocumentLog.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNWord.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <algorithm>
#include <optional>

namespace zn {

// What validation needs of the project, read on the main thread at the start. Every line is
// screened there as it is read; only the spoken lines that need a repair keep their text and
// words, for the worker to report them.
struct ZNValidationSnapshot {
    struct Word {
        qint64 location;
        qint64 length;
        double normalStart;
        double normalDuration;
    };
    struct SpokenLine {
        qint64 idNumber;
        double startTime;
        double duration;
        QString text;
        std::optional<QString> languageCode;
        std::vector<Word> words; // in member order
    };
    struct FilmedLine {
        qint64 idNumber;
        bool missesSpokenLines;
        std::size_t firstFaulty; // in faulty
        std::size_t faultyCount;
    };

    QString storeUUID;
    QString filmedEntity;
    QString spokenEntity;
    std::vector<FilmedLine> filmed;
    std::vector<SpokenLine> faulty;

    ZNValidationSnapshot(ObjectContext& context, double minDurationOfWord);
};

namespace {

using Word = ZNValidationSnapshot::Word;

// The repairs a word asks for: its range outside the line's text, or its timing outside the
// line or too short; logged when asked to.
quint64 checkWord(const Word& word, const QString& text, bool rangesChecked, double lineDuration,
                  double minDurationOfWord, bool log)
{
    const ZNTextRange range{qsizetype(word.location), qsizetype(word.length)};
    quint64 option = ZNProjectFixNone;
    if (rangesChecked && (range.location < 0 || range.length < 0 || range.location >= text.size() ||
                          range.location + range.length > text.size())) {
        if (log)
            qCInfo(lcDocument).noquote()
                << QStringLiteral("%1 -> {%2, %3}").arg(text).arg(range.location).arg(range.length);
        option = ZNProjectFixWords;
    }
    const double start = word.normalStart;
    const double length = word.normalDuration;
    if (start < 0.0 || start > 1.0) {
        if (log)
            qCInfo(lcDocument).noquote() << QStringLiteral("Wrong start = %1, %2").arg(start).arg(length);
        option |= ZNProjectFixWordTimings;
    } else if (length < 0.0 || start + length > 1.00000001) {
        if (log)
            qCInfo(lcDocument).noquote() << QStringLiteral("Wrong duration = %1, %2").arg(length).arg(start + length);
        option |= ZNProjectFixWordTimings;
    } else if (length * lineDuration < minDurationOfWord) {
        if (log)
            qCInfo(lcDocument).noquote() << QStringLiteral("Too short duration %1").arg(minDurationOfWord);
        option |= ZNProjectFixWordTimings;
    }
    return option;
}

// A text of none or "*" has no words to place.
bool rangesChecked(const QString& text)
{
    return !text.isEmpty() && text != QLatin1String("*");
}

// Where the words end: the end of the last in text order (ties in member order), as
// sortedWordList() gives them.
template <typename Words> quint32 endOfWords(const Words& words)
{
    const Word* last = nullptr;
    for (const Word& w : words)
        if (!last || w.location >= last->location)
            last = &w;
    return last ? static_cast<quint32>(qsizetype(last->location)) + static_cast<quint32>(qsizetype(last->length)) : 0;
}

} // namespace

ZNValidationSnapshot::ZNValidationSnapshot(ObjectContext& context, double minDurationOfWord)
{
    const std::size_t languageCount = ZNLanguage::allProjectLanguagesInContext(&context).size();
    storeUUID = context.storeUUID();
    const std::vector<ZNFilmedLine*> filmedLines = context.fetch<ZNFilmedLine>();
    filmed.reserve(filmedLines.size());
    std::vector<Word> words;
    for (const ZNFilmedLine* line : filmedLines) {
        if (filmedEntity.isNull())
            filmedEntity = line->entity().name();
        FilmedLine entry{line->idNumber(), false, faulty.size(), 0};
        std::size_t spokenCount = 0;
        // As spokenLines() lists them, without a list of its own per line.
        for (const ManagedObject* child : line->members(ZNScriptNode::Child)) {
            const auto* spoken = dynamic_cast<const ZNSpokenLine*>(child);
            if (!spoken)
                continue;
            ++spokenCount;
            const QString text = spoken->scriptText();
            const double duration = spoken->durationTime();
            const bool checkRanges = rangesChecked(text);
            words.clear();
            quint64 faults = ZNProjectFixNone;
            for (const ManagedObject* o : spoken->members(ZNSpokenLine::Word)) {
                const auto* w = static_cast<const ZNWord*>(o);
                words.push_back({w->location().value_or(0), w->length().value_or(0), w->normalStart().value_or(0.0),
                                 w->normalDuration().value_or(0.0)});
                faults |= checkWord(words.back(), text, checkRanges, duration, minDurationOfWord, false);
            }
            if (faults == ZNProjectFixNone && endOfWords(words) == static_cast<quint32>(text.size()))
                continue;
            if (spokenEntity.isNull())
                spokenEntity = spoken->entity().name();
            const ZNLanguage* language = spoken->language();
            faulty.push_back({spoken->idNumber(), spoken->startTime(), duration, text,
                              language ? language->code() : std::nullopt, words});
            ++entry.faultyCount;
        }
        entry.missesSpokenLines = spokenCount < languageCount;
        filmed.push_back(entry);
    }
}

namespace {

using Snapshot = ZNValidationSnapshot;

// A line whose words no longer end at the end of its text needs new words; a word outside its
// text, or timed outside its line or too short, needs the words or their timings repaired.
// Findings on one line add up into its one item: none when the line is sound.
std::optional<ZNProjectFixItem> validateSpokenLine(const Snapshot& snapshot, const Snapshot::SpokenLine& line,
                                                   double minDurationOfWord)
{
    std::vector<Word> words = line.words;
    std::stable_sort(words.begin(), words.end(), [](const Word& a, const Word& b) { return a.location < b.location; });
    quint64 option = endOfWords(words) != static_cast<quint32>(line.text.size()) ? ZNProjectFixWords : ZNProjectFixNone;
    const bool checkRanges = rangesChecked(line.text);
    for (const Word& word : words)
        option |= checkWord(word, line.text, checkRanges, line.duration, minDurationOfWord, true);
    if (option == ZNProjectFixNone)
        return std::nullopt;
    return ZNProjectFixItem{ObjectId{snapshot.storeUUID, snapshot.spokenEntity, line.idNumber}, option, line.startTime,
                            line.languageCode};
}

} // namespace

ZNProjectValidationTask::ZNProjectValidationTask(ZNTaskDocument* document) : ZNBaseReadOnlyTask(document)
{
}

ZNProjectValidationTask::~ZNProjectValidationTask() = default;

bool ZNProjectValidationTask::readSnapshot(ObjectContext& main)
{
    m_snapshot = std::make_unique<ZNValidationSnapshot>(main, m_minDurationOfWord);
    return true;
}

bool ZNProjectValidationTask::taskMain()
{
    updateMessage(QStringLiteral("Validating project..."));
    if (!m_snapshot)
        return false;
    const ZNValidationSnapshot& snapshot = *m_snapshot;
    std::vector<ZNProjectFixItem> items; // one per line, in the order lines were found
    const qint64 filmedCount = static_cast<qint64>(snapshot.filmed.size());
    for (qint64 i = 0; i < filmedCount && !cancelled(); ++i) {
        const ZNValidationSnapshot::FilmedLine& filmed = snapshot.filmed[static_cast<size_t>(i)];
        if (filmed.missesSpokenLines)
            items.push_back(ZNProjectFixItem{ObjectId{snapshot.storeUUID, snapshot.filmedEntity, filmed.idNumber},
                                             ZNProjectFixMissingSpokenLines, 0.0, std::nullopt});
        updateProgressWithItemIndexReportInterval(i, filmedCount, 1.0, 0.0, 20);
        for (std::size_t s = 0; s < filmed.faultyCount; ++s)
            if (auto item = validateSpokenLine(snapshot, snapshot.faulty[filmed.firstFaulty + s], m_minDurationOfWord))
                items.push_back(std::move(*item));
    }
    if (cancelled())
        return false;

    m_fixItems = std::move(items);
    std::stable_sort(m_fixItems.begin(), m_fixItems.end(), [](const ZNProjectFixItem& a, const ZNProjectFixItem& b) {
        if (a.startTime != b.startTime)
            return a.startTime < b.startTime;
        return a.languageCode.value_or(QString()) < b.languageCode.value_or(QString());
    });
    return true;
}

} // namespace zn
