/*
 * Pairs script lines with audio blocks by comparing the written text with the recognised one. The
 * asynchronous entry runs generateConnections on a pool thread and hands progress and the finished
 * list back through the main queue. A run first collects the confirmed links, then makes three
 * passes in a fixed order: one line to one block, runs of lines to one block, one line to runs of
 * blocks. The passes share state through the live connections and merge flags on lines and blocks,
 * which later steps consult before pairing them again. Scores are costs, so lower means more
 * alike.
 */
#include "VoiceRecognition/Matching/ZNAutoDetectionConnectionGenerator.h"

#include "Platform/MainQueue.h"
#include "VoiceRecognition/VoiceRecognitionLog.h"

#include <QStringList>
#include <QThreadPool>

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace zn {

ZNAutoDetectionConnectionGenerator::ZNAutoDetectionConnectionGenerator()
{
    m_extremelyHighSimilarityThreshold = -1.5;
    m_highSimilarityThreshold = -1.5;
    // A range of 0 to 0 still counts as one width. The run length is raised to at least 1, so with
    // these values the two run passes compare single lines with single blocks under the one-way
    // test.
    m_minNumberOfBlocksCanCombine = 0;
    m_maxNumberOfBlocksCanCombine = 0;
    m_canCombineScriptNodesWithOtherCharacters = false;
}

namespace {

// ICU transliterators are not safe to share between threads; one per thread, made once.
icu::Transliterator* compareTransliterator()
{
    thread_local std::unique_ptr<icu::Transliterator> transliterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> made(icu::Transliterator::createInstance(
            icu::UnicodeString::fromUTF8("Any-Latin; NFD; [:Nonspacing Mark:] Remove; Fullwidth-Halfwidth; NFC"),
            UTRANS_FORWARD, status));
        // The null result is kept for the thread like a good one, so a failure is logged once per
        // thread and callers must handle null.
        if (U_FAILURE(status)) {
            qCWarning(lcVoiceRecognition) << "No transliterator for comparing texts:" << u_errorName(status);
            return std::unique_ptr<icu::Transliterator>();
        }
        return made;
    }();
    return transliterator.get();
}

} // namespace

// Brings both sides to a common form: Latin letters, no accents, half-width, lower case. NFD has
// to come before the removal because it splits an accented letter into base and mark, so "É" ends
// as "e". Without a transliterator only composition and lower-casing remain, and accents then
// count as differences.
QString ZNAutoDetectionConnectionGenerator::refinedStringForCompare(const QString& text)
{
    if (text.isNull())
        return {};
    icu::Transliterator* transliterator = compareTransliterator();
    if (!transliterator)
        return text.normalized(QString::NormalizationForm_C).toLower();
    icu::UnicodeString unicode(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    transliterator->transliterate(unicode);
    // The length is passed along because ICU's buffer need not end in a null character.
    return QString(reinterpret_cast<const QChar*>(unicode.getBuffer()), unicode.length()).toLower();
}

// Empty scripts are left out before joining, so they add no double spaces, which compareWithString
// would split into empty words.
QString ZNAutoDetectionConnectionGenerator::combinedScript(const ZNScriptNodeList& nodes)
{
    QStringList texts;
    for (const ZNScriptNodeRef& node : nodes)
        if (!node->script.isEmpty())
            texts.append(node->script);
    return texts.join(QLatin1Char(' '));
}

QString ZNAutoDetectionConnectionGenerator::scriptFromMergedAudioBlocks(const ZNAudioBlockList& blocks)
{
    QStringList texts;
    for (const ZNAudioBlockRef& block : blocks)
        if (!block->recognizedText.isEmpty())
            texts.append(block->recognizedText);
    return texts.join(QLatin1Char(' '));
}

// True when no line has a live link or is already part of a proposed merge. One taken line rules
// out the whole run; an empty list passes.
bool ZNAutoDetectionConnectionGenerator::canCombineScript(const ZNScriptNodeList& nodes)
{
    return std::none_of(nodes.begin(), nodes.end(), [](const ZNScriptNodeRef& node) {
        return !node->connection.expired() || node->proposedForAuotmaticMerge;
    });
}

bool ZNAutoDetectionConnectionGenerator::canCombineBlocks(const ZNAudioBlockList& blocks)
{
    return std::none_of(blocks.begin(), blocks.end(), [](const ZNAudioBlockRef& block) {
        return !block->connection.expired() || block->proposedForAuotmaticMerge;
    });
}

// The latest end time among blocks linked to lines before the given one, or 0 when there are none.
// The run passes skip blocks starting before it, so a line is not matched to audio that precedes
// what earlier lines hold; a block starting exactly then is allowed.
double ZNAutoDetectionConnectionGenerator::correctTimeAfterNode(const ZNScriptNodeRef& node) const
{
    double time = 0.0;
    for (const ZNScriptNodeRef& earlier : m_scriptNodes) {
        if (earlier == node)
            break;
        if (const ZNConnectionRef link = earlier->connection.lock())
            for (const ZNAudioBlockRef& block : link->allAudioBlocks())
                time = std::max(time, block->end);
    }
    return time;
}

// An edit distance in which equal letters lower the cost by gain instead of costing nothing, so
// longer matches score better. With both costs at 1, "cat" against "cat" gives -3 and against
// "cut" -1 + 1 - 1 = -1. Skipping a letter on either side costs 1. A blank word on either side
// gives 0.
qint64 ZNAutoDetectionConnectionGenerator::compareWithWord(const QString& word, const QString& other, qint64 gain,
                                                           qint64 missingCost)
{
    const QString x = word.trimmed().toLower();
    const QString y = other.trimmed().toLower();
    if (x.isEmpty() || y.isEmpty())
        return 0;
    const qsizetype columns = x.size() + 1;
    // Two rows of the table are enough for its last cell.
    std::vector<qint64> previous(static_cast<std::size_t>(columns));
    std::vector<qint64> current(static_cast<std::size_t>(columns));
    for (qsizetype j = 0; j < columns; ++j)
        previous[std::size_t(j)] = j;
    for (qsizetype i = 1; i <= y.size(); ++i) {
        current[0] = i;
        for (qsizetype j = 1; j < columns; ++j) {
            const qint64 diagonal = previous[std::size_t(j - 1)] + (x[j - 1] == y[i - 1] ? -gain : missingCost);
            current[std::size_t(j)] =
                std::min({diagonal, previous[std::size_t(j)] + 1, current[std::size_t(j - 1)] + 1});
        }
        // After the swap previous holds the row just finished, which is why the result is read
        // from it. The stale values in current are overwritten before they are read.
        std::swap(previous, current);
    }
    return previous[std::size_t(columns - 1)];
}

// Averages, over the words of text, the best score each finds among the words of other. Word order
// is ignored and one word of other may serve several times. The result is one-sided: "yes" against
// "yes no" gives -3, while "yes no" against "yes" gives (-3 + 3) / 2 = 0.
double ZNAutoDetectionConnectionGenerator::compareWithString(const QString& text, const QString& other, qint64 gain,
                                                             qint64 missingCost)
{
    QString a = text;
    QString b = other;
    a.replace(u'\n', u' ');
    b.replace(u'\n', u' ');
    // Splitting an empty string still yields one empty word, so the division below never meets a
    // zero count.
    const QStringList words = a.split(u' ');
    const QStringList others = b.split(u' ');
    double sum = 0.0;
    for (const QString& w : words) {
        qint64 best = 99999999;
        for (const QString& o : others)
            best = std::min(best, compareWithWord(w, o, gain, missingCost));
        sum += double(best);
    }
    return sum / double(words.size());
}

void ZNAutoDetectionConnectionGenerator::beginGenerateConnectionWithCompletion(Completion completion, Progress progress)
{
    // Needs an object already owned by a shared pointer. Capturing self keeps it alive through the
    // pool job and until the completion has run.
    auto self = std::static_pointer_cast<ZNAutoDetectionConnectionGenerator>(shared_from_this());
    QThreadPool::globalInstance()->start([self, completion = std::move(completion), progress = std::move(progress)] {
        ZNConnectionList result = self->generateConnections([progress](double fraction) {
            mainQueue().post([progress, fraction] {
                if (progress)
                    progress(fraction);
            });
        });
        mainQueue().post([self, completion, result = std::move(result)]() mutable {
            if (completion)
                completion(std::move(result));
        });
    });
}

ZNConnectionList ZNAutoDetectionConnectionGenerator::generateConnections(const std::function<void(double)>& progress)
{
    ZNConnectionList result;
    // A link covering several blocks is met once for each of them, so duplicates are dropped here.
    const auto add = [&result](const ZNConnectionRef& link) {
        if (std::find(result.begin(), result.end(), link) == result.end())
            result.push_back(link);
    };
    const qint64 rows = qint64(m_scriptNodes.size());
    const qint64 blocks = qint64(m_audioBlocks.size());
    const qint64 widths = m_maxNumberOfBlocksCanCombine < m_minNumberOfBlocksCanCombine
                              ? 0
                              : qint64(m_maxNumberOfBlocksCanCombine - m_minNumberOfBlocksCanCombine + 1);
    // One step per line for the first pass and one per line and width for each run pass: 10 lines
    // with widths 2 to 4 give 10 * (1 + 2 * 3) = 70.
    const double steps = double(rows) * double(1 + 2 * widths);
    qint64 step = 0;
    const auto advance = [&] {
        ++step;
        if (progress && steps > 0)
            progress(double(step) / steps);
    };

    // What the user confirmed stays, wherever the scan of a line would meet it.
    for (const ZNAudioBlockRef& block : m_audioBlocks)
        if (const ZNConnectionRef link = block->connection.lock())
            if (link->status == ZNAutoDetectionConnection::kStatusConfirmed)
                add(link);

    // Refined once up front, since the first two passes compare the same block texts many times.
    std::vector<QString> heard(static_cast<std::size_t>(blocks));
    for (qint64 j = 0; j < blocks; ++j)
        heard[std::size_t(j)] = refinedStringForCompare(m_audioBlocks[std::size_t(j)]->recognizedText);
    const float extremely = float(m_extremelyHighSimilarityThreshold);
    const float high = float(m_highSimilarityThreshold);
    const auto passes = [](double score, float threshold) { return score <= double(threshold); };

    // One line to one block, alike both ways.
    for (const ZNScriptNodeRef& row : m_scriptNodes) {
        if (!row->script.trimmed().isEmpty() && row->connection.expired()) {
            const QString u = refinedStringForCompare(row->script);
            for (qint64 j = 0; j < blocks; ++j) {
                const ZNAudioBlockRef& block = m_audioBlocks[std::size_t(j)];
                if (!block->connection.expired() || !block->hasRecognizedText())
                    continue;
                const QString& w = heard[std::size_t(j)];
                // Both directions must pass, so extra words on either side pull a score up. The
                // first block that passes is taken, even if a later one would score lower.
                const double s1 = compareWithString(u, w, 1, 1);
                const double s2 = compareWithString(w, u, 1, 1);
                if (passes(s1, extremely) && passes(s2, extremely)) {
                    add(ZNAutoDetectionConnection::connectionWithStatus(ZNAutoDetectionConnection::kStatusTentative,
                                                                        block, row));
                    qCDebug(lcVoiceRecognition).noquote()
                        << QStringLiteral("High Score Match (%1, %2): %3 == %4").arg(s1).arg(s2).arg(u, w);
                    break;
                }
            }
        }
        advance();
    }

    // Runs of lines to one block.
    for (quint64 k = m_minNumberOfBlocksCanCombine; widths > 0 && k <= m_maxNumberOfBlocksCanCombine; ++k) {
        for (qint64 i = 0; i < rows; ++i) {
            const ZNScriptNodeRef& row = m_scriptNodes[std::size_t(i)];
            const qint64 length = std::max<qint64>(1, std::min<qint64>(rows - 1, i + qint64(k)) - i);
            const ZNScriptNodeList run(m_scriptNodes.begin() + i, m_scriptNodes.begin() + i + length);
            // Narrow widths come first, so a short run that matches claims its lines before a
            // longer one is tried.
            if (canCombineScript(run)) {
                const QString text = refinedStringForCompare(combinedScript(run)).trimmed();
                const double after = correctTimeAfterNode(row);
                for (qint64 j = 0; j < blocks && !text.isEmpty(); ++j) {
                    const ZNAudioBlockRef& block = m_audioBlocks[std::size_t(j)];
                    if (!block->hasRecognizedText() || !block->connection.expired() || block->start < after)
                        continue;
                    // Scored from the script side alone: each script word needs a counterpart,
                    // while extra words in the block cost nothing.
                    const double score = compareWithString(text, heard[std::size_t(j)], 1, 1);
                    if (!passes(score, high))
                        continue;
                    ZNConnectionRef link = ZNAutoDetectionConnection::connectionWithStatus(
                        ZNAutoDetectionConnection::kStatusTentative, block, row);
                    link->mergeNodes = run;
                    // Flagging the members stops wider runs from reusing them and keeps them out
                    // of the last pass.
                    for (const ZNScriptNodeRef& member : run)
                        member->proposedForAuotmaticMerge = true;
                    add(link);
                    qCDebug(lcVoiceRecognition).noquote()
                        << QStringLiteral("Match (%1): %2 == %3").arg(score).arg(text, heard[std::size_t(j)]);
                    break;
                }
            }
            // Counted even when the run was refused, so that the fraction still reaches 1.
            advance();
        }
    }

    // One line to runs of blocks.
    for (quint64 k = m_minNumberOfBlocksCanCombine; widths > 0 && k <= m_maxNumberOfBlocksCanCombine; ++k) {
        for (const ZNScriptNodeRef& row : m_scriptNodes) {
            if (row->connection.expired() && !row->proposedForAuotmaticMerge) {
                const double after = correctTimeAfterNode(row);
                const QString script = refinedStringForCompare(row->script);
                for (qint64 j = 0; j < blocks; ++j) {
                    if (m_audioBlocks[std::size_t(j)]->start < after)
                        continue;
                    const qint64 length = std::max<qint64>(1, std::min<qint64>(blocks - 1, j + qint64(k)) - j);
                    const ZNAudioBlockList run(m_audioBlocks.begin() + j, m_audioBlocks.begin() + j + length);
                    if (!canCombineBlocks(run))
                        continue;
                    const QString text = scriptFromMergedAudioBlocks(run);
                    // Here the heard words must find counterparts in the line. A run without
                    // recognised text scores 0, which fails a negative threshold.
                    const double score = compareWithString(text, script, 1, 1);
                    if (!passes(score, high))
                        continue;
                    // The link is anchored on the first block of the run; mergeBlocks then carries
                    // the whole run, that block included.
                    ZNConnectionRef link = ZNAutoDetectionConnection::connectionWithStatus(
                        ZNAutoDetectionConnection::kStatusTentative, run.front(), row);
                    link->mergeBlocks = run;
                    for (const ZNAudioBlockRef& member : run)
                        member->proposedForAuotmaticMerge = true;
                    add(link);
                    qCDebug(lcVoiceRecognition).noquote()
                        << QStringLiteral("Match (%1): %2 == %3").arg(score).arg(script, text);
                    break;
                }
            }
            advance();
        }
    }
    return result;
}

} // namespace zn
