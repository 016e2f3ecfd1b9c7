/*
 * Links script rows to audio blocks by how alike the written and the recognised text are. A run
 * clears the old result, adopts confirmed links as fixed points and hands control to
 * doConnectWithProgressReportBlock, for which the matching passes are the tools. Each pass gathers
 * candidates that reach a similarity threshold in groups, then places them greedily in
 * m_connections, where they bar later candidates that overlap or cross them. The passes called
 * without ranges work from range pairs derived from the links placed so far, so the order of the
 * passes shapes the result.
 */
#include "VoiceRecognition/Matching/ZNAutoDetectionBaseConnector.h"

#include "Platform/MainQueue.h"
#include "VoiceRecognition/VoiceRecognitionLog.h"

#include <QStringList>
#include <QThreadPool>

#include <algorithm>

namespace zn {

namespace {

// Candidates of one group, best first.
bool groupOrder(const ZNAutoDetectionConntectionCandidate& a, const ZNAutoDetectionConntectionCandidate& b)
{
    // The keys after the two scores settle ties by position: the earlier row, then the earlier
    // block, then fewer blocks. At equal scores, two blocks from block 4 beat three blocks from
    // block 4.
    if (a.weightedSimilarity() != b.weightedSimilarity())
        return a.weightedSimilarity() > b.weightedSimilarity();
    if (a.similarity != b.similarity)
        return a.similarity > b.similarity;
    if (a.indexOfScriptNode != b.indexOfScriptNode)
        return a.indexOfScriptNode < b.indexOfScriptNode;
    if (a.indexOfAudioBlock != b.indexOfAudioBlock)
        return a.indexOfAudioBlock < b.indexOfAudioBlock;
    return a.numberOfAudioBlocks < b.numberOfAudioBlocks;
}

void addToGroup(ZNAutoDetectionBaseConnector::CandidateGroup& group,
                const ZNAutoDetectionConntectionCandidate& candidate)
{
    // Inserting in order keeps the best candidate at front(), which
    // createConnectionsFromCandidates relies on.
    group.insert(std::upper_bound(group.begin(), group.end(), candidate, groupOrder), candidate);
}

bool isTaken(const std::weak_ptr<ZNAutoDetectionConnection>& link)
{
    // The reference is weak, so a row or block becomes free once the last owner drops the
    // connection, with no flag to reset.
    return !link.expired();
}

} // namespace

// The connector must already be owned by a shared_ptr, or shared_from_this throws. The captured
// self keeps it alive through the run even if the caller lets go. The run writes m_connections and
// the merge flags on the pool thread, so the rows, the blocks and the connector must be left alone
// until the completion arrives on the main queue.
void ZNAutoDetectionBaseConnector::beginGenerateConnectionWithCompletion(Completion completion, Progress progress)
{
    auto self = std::static_pointer_cast<ZNAutoDetectionBaseConnector>(shared_from_this());
    QThreadPool::globalInstance()->start([self, completion = std::move(completion), progress = std::move(progress)] {
        ZNConnectionList connections = self->generateConnections([progress](double fraction) {
            mainQueue().post([progress, fraction] {
                if (progress)
                    progress(fraction);
            });
        });
        // Queued after every progress report of the plan.
        mainQueue().post([self, completion, connections = std::move(connections)]() mutable {
            // The lambda is mutable so that the list can be moved out here; a const capture would
            // be copied.
            if (completion)
                completion(std::move(connections));
        });
    });
}

ZNConnectionList ZNAutoDetectionBaseConnector::generateConnections(const ProgressReport& progress)
{
    m_numberOfNonEmptyScriptNodes = 0;
    // Counts by refined text, so a row that holds only "..." is as empty as a blank one.
    for (const ZNScriptNodeRef& node : m_scriptNodes)
        if (!refinedStringForProcessing(node->script).isEmpty())
            ++m_numberOfNonEmptyScriptNodes;
    // Keeps the percentage logged below from dividing by zero when no row has text.
    if (m_numberOfNonEmptyScriptNodes == 0)
        m_numberOfNonEmptyScriptNodes = 1;
    // Dropping the old list lets links that nothing else owns expire, which frees their rows and
    // blocks for this run. The confirmed links adopted below are reached through the blocks' weak
    // references, so something outside this list must own them.
    m_connections.clear();
    if (m_scriptNodes.empty() || m_audioBlocks.empty())
        return m_connections;

    // Confirmed links are fixed points of the run wherever they now stand.
    for (const ZNAudioBlockRef& block : m_audioBlocks)
        if (const ZNConnectionRef link = block->connection.lock())
            if (link->status == ZNAutoDetectionConnection::kStatusConfirmed)
                adoptConnection(link);

    if (lcVoiceRecognition().isDebugEnabled())
        for (std::size_t i = 0; i < m_scriptNodes.size(); ++i)
            qCDebug(lcVoiceRecognition).noquote() << QStringLiteral("%1: %2").arg(i).arg(m_scriptNodes[i]->script);
    const quint64 placed = doConnectWithProgressReportBlock(progress);
    qCInfo(lcVoiceRecognition, "Total Matches: %llu/%llu(%f%%) connections created!", placed,
           m_numberOfNonEmptyScriptNodes, 100.0 * double(placed) / double(m_numberOfNonEmptyScriptNodes));
    return m_connections;
}

// The constant ignores both texts: with it, every pair meets a threshold of 0.5 or less and none
// meets a higher one.
float ZNAutoDetectionBaseConnector::similarityBetweenString(const QString&, const QString&) const
{
    return 0.5f;
}

// Places nothing, so a run that ends up here returns only the confirmed links adopted before it.
quint64 ZNAutoDetectionBaseConnector::doConnectWithProgressReportBlock(const ProgressReport&)
{
    qCWarning(lcVoiceRecognition) << "Need to implement doConnectWithProgressReportBlock:";
    return 0;
}

// Punctuation goes after the trim, so the spaces around a removed sign stay: "Wait - what?" keeps
// two spaces between its words. Apostrophes stay as well. The passes compare these strings and
// test minLength against their size in UTF-16 units.
QString ZNAutoDetectionBaseConnector::refinedStringForProcessing(const QString& text)
{
    if (text.isNull())
        return {};
    QString refined = text.trimmed();
    for (const QChar c : {u'$', u',', u'.', u'!', u'?', u'-', u';', u':'})
        refined.remove(c);
    return refined;
}

// Fits a range to a list of count items; no range means the whole list. The length is cut by
// subtracting, which cannot overflow as location plus length could. {8, 10} of 12 items becomes
// {8, 4}, and a location at or past the end gives length 0, which the passes take as nothing to
// do.
ZNIndexRange ZNAutoDetectionBaseConnector::safeSubRange(const std::optional<ZNIndexRange>& range, quint64 count)
{
    if (!range)
        return {0, count};
    if (range->location >= count) {
        qCDebug(lcVoiceRecognition) << "Subrange is out of bounds";
        return {range->location, 0};
    }
    return {range->location, std::min(range->length, count - range->location)};
}

// Cuts silent blocks off both ends. With text only in blocks 1 and 3 of five, {0, 5} becomes {1,
// 3}, and silent block 2 stays inside. With text in block 1 alone the result is {1, 0}, which
// proposeBlockWindows drops, so a single block is left to the 1:1 pass. With no text at all the
// clamped range comes back uncut, and the caller drops it for its empty combined text.
ZNIndexRange ZNAutoDetectionBaseConnector::trimedAudioBlockRange(const ZNIndexRange& range) const
{
    const ZNIndexRange clamped = safeSubRange(range, m_audioBlocks.size());
    if (clamped.length == 0)
        return clamped;
    const auto hasText = [this](quint64 i) { return !m_audioBlocks[i]->recognizedText.trimmed().isEmpty(); };
    quint64 first = clamped.location;
    while (first < clamped.end() && !hasText(first))
        ++first;
    if (first == clamped.end())
        return clamped;
    quint64 last = clamped.end() - 1;
    while (last > first && !hasText(last))
        --last;
    return last > first ? ZNIndexRange{first, last - first + 1} : ZNIndexRange{first, 0};
}

// Silent blocks are left out before joining, so one in the middle of a window adds no second
// space.
QString ZNAutoDetectionBaseConnector::combinedRecognisedTextFrom(const ZNAudioBlockList& blocks)
{
    QStringList texts;
    for (const ZNAudioBlockRef& block : blocks) {
        const QString text = block->recognizedText.trimmed();
        if (!text.isEmpty())
            texts.append(text);
    }
    return texts.join(QLatin1Char(' '));
}

QString ZNAutoDetectionBaseConnector::combinedScriptNodeStringIn(const ZNScriptNodeList& nodes)
{
    QStringList texts;
    for (const ZNScriptNodeRef& node : nodes) {
        const QString text = node->script.trimmed();
        if (!text.isEmpty())
            texts.append(text);
    }
    return texts.join(QLatin1Char(' '));
}

// Decides whether neighbouring rows may act as one line: each must be free, not yet part of a
// proposed merge, and have text. Unless mixing characters is allowed, names are compared with the
// first row's, and an unnamed first row turns that comparison off.
bool ZNAutoDetectionBaseConnector::canCombineScriptNodes(const ZNScriptNodeList& nodes) const
{
    if (nodes.empty())
        return true;
    const QString& firstCharacter = nodes.front()->characterName;
    for (const ZNScriptNodeRef& node : nodes) {
        if (isTaken(node->connection) || node->proposedForAuotmaticMerge || node->script.trimmed().isEmpty())
            return false;
        if (!m_canCombineScriptNodesWithOtherCharacters && !firstCharacter.isEmpty() &&
            node->characterName != firstCharacter)
            return false;
    }
    return true;
}

// A candidate fits only if rows and blocks keep the same order as in the links already placed. The
// four tests catch shared rows, shared blocks, rows before with blocks after, and rows after with
// blocks before. Against a link of row 5 and block 7, row 6 with block 3 crosses and is refused,
// while row 6 with block 8 passes. Both counts must be at least 1, since each last index is start
// + count − 1 in unsigned arithmetic.
bool ZNAutoDetectionBaseConnector::canCreateConnectionWithCandidate(
    const ZNAutoDetectionConntectionCandidate& candidate, const ZNConnectionList& connections) const
{
    if (connections.empty())
        return true;
    const quint64 p = candidate.indexOfScriptNode;
    const quint64 q = p + candidate.numberOfScriptNodes - 1;
    const quint64 r = candidate.indexOfAudioBlock;
    const quint64 s = r + candidate.numberOfAudioBlocks - 1;
    ZNConnectionList sorted = connections;
    std::stable_sort(sorted.begin(), sorted.end(), [](const ZNConnectionRef& a, const ZNConnectionRef& b) {
        if (a->indexOfFirstScriptNode != b->indexOfFirstScriptNode)
            return a->indexOfFirstScriptNode < b->indexOfFirstScriptNode;
        return a->indexOfFirstAudioBlock < b->indexOfFirstAudioBlock;
    });
    for (const ZNConnectionRef& connection : sorted) {
        if (connection->indexOfFirstScriptNode == ZNAutoDetectionConnection::kIndexNotSet ||
            connection->indexOfFirstAudioBlock == ZNAutoDetectionConnection::kIndexNotSet)
            continue; // its members are not in the lists
        const quint64 c = connection->indexOfFirstScriptNode;
        const quint64 d = connection->indexOfLastScriptNode();
        const quint64 e = connection->indexOfFirstAudioBlock;
        const quint64 f = connection->indexOfLastAudioBlock();
        if ((p <= d && q >= c) || (r <= f && s >= e) || (q <= c && r >= f) || (p >= d && s <= e))
            return false;
    }
    return true;
}

// Groups are served in the order of their best candidates, and a placed link is not displaced by a
// later one. Each group yields at most one link, from the first of its candidates that fits beside
// everything placed so far. No group may be empty, because the sort reads front(). The result
// counts script rows, not links, so a three-row merge adds 3.
quint64 ZNAutoDetectionBaseConnector::createConnectionsFromCandidates(std::vector<CandidateGroup>& groups)
{
    std::stable_sort(groups.begin(), groups.end(),
                     [](const CandidateGroup& a, const CandidateGroup& b) { return a.front().compare(b.front()) < 0; });
    quint64 placed = 0;
    for (const CandidateGroup& group : groups) {
        bool created = false;
        for (const ZNAutoDetectionConntectionCandidate& candidate : group) {
            const QString script = m_scriptNodes[candidate.indexOfScriptNode]->script;
            const QString heard = m_audioBlocks[candidate.indexOfAudioBlock]->recognizedText;
            if (!canCreateConnectionWithCandidate(candidate, m_connections)) {
                qCDebug(lcVoiceRecognition).noquote() << QStringLiteral("%1: Conflict(%2) %3 == %4 (%5)")
                                                             .arg(candidate.indexOfScriptNode)
                                                             .arg(double(candidate.similarity))
                                                             .arg(script, heard)
                                                             .arg(candidate.indexOfAudioBlock);
                // The group's next best candidate gets its chance, so a blocked first choice does
                // not end the search.
                continue;
            }
            qCDebug(lcVoiceRecognition).noquote() << QStringLiteral("%1: Match(%2) %3 == %4 (%5)")
                                                         .arg(candidate.indexOfScriptNode)
                                                         .arg(double(candidate.similarity))
                                                         .arg(script, heard)
                                                         .arg(candidate.indexOfAudioBlock);
            ZNConnectionRef connection = ZNAutoDetectionConnection::connectionWithStatus(
                ZNAutoDetectionConnection::kStatusTentative, m_audioBlocks[candidate.indexOfAudioBlock],
                m_scriptNodes[candidate.indexOfScriptNode]);
            // The indexes must be set before the link joins m_connections, because the conflict
            // test skips a link without them.
            connection->updateIndexOfScriptNode(candidate.indexOfScriptNode);
            connection->updateIndexOfAudioBlock(candidate.indexOfAudioBlock);
            connection->score = candidate.similarity;
            if (candidate.numberOfAudioBlocks > 1) {
                for (quint64 i = 0; i < candidate.numberOfAudioBlocks; ++i) {
                    const ZNAudioBlockRef& block = m_audioBlocks[candidate.indexOfAudioBlock + i];
                    // The merge list takes every block of the window, the first included; a single
                    // block gets neither list nor flag.
                    block->proposedForAuotmaticMerge = true;
                    connection->mergeBlocks.push_back(block);
                }
            }
            if (candidate.numberOfScriptNodes > 1) {
                for (quint64 i = 0; i < candidate.numberOfScriptNodes; ++i) {
                    const ZNScriptNodeRef& node = m_scriptNodes[candidate.indexOfScriptNode + i];
                    // canCombineScriptNodes reads this flag, so none of these rows enters another
                    // multi-row window.
                    node->proposedForAuotmaticMerge = true;
                    connection->mergeNodes.push_back(node);
                }
            }
            m_connections.push_back(std::move(connection));
            placed += candidate.numberOfScriptNodes;
            created = true;
            break;
        }
        if (!created && !group.empty())
            qCDebug(lcVoiceRecognition).noquote() << QStringLiteral("Couldn't create connection for node %1: %2")
                                                         .arg(group.front().indexOfScriptNode)
                                                         .arg(m_scriptNodes[group.front().indexOfScriptNode]->script);
    }
    return placed;
}

// The 1:1 pass can meet the same confirmed block once for each row, so a link already listed is
// left alone. The indexes are worked out anew before the link joins, because the conflict test
// compares them with positions in the current lists.
void ZNAutoDetectionBaseConnector::adoptConnection(const ZNConnectionRef& connection)
{
    if (std::find(m_connections.begin(), m_connections.end(), connection) != m_connections.end())
        return;
    connection->updateIndexesIn(m_scriptNodes, m_audioBlocks);
    m_connections.push_back(connection);
}

// --- passes over one pair of ranges

bool ZNAutoDetectionBaseConnector::proposeCandidate(CandidateGroup& group, const QString& script, const QString& heard,
                                                    float similarity, const ZNIndexRange& nodes,
                                                    const ZNIndexRange& blocks, const char* kind) const
{
    const float found = similarityBetweenString(script, heard);
    if (found < similarity)
        return false;
    ZNAutoDetectionConntectionCandidate candidate;
    candidate.similarity = found;
    // Measured on the refined text, so for a merge it covers the joined rows, not just the first.
    candidate.lengthWeight = float(script.size());
    candidate.indexOfScriptNode = nodes.location;
    candidate.numberOfScriptNodes = nodes.length;
    candidate.indexOfAudioBlock = blocks.location;
    candidate.numberOfAudioBlocks = blocks.length;
    addToGroup(group, candidate);
    qCDebug(lcVoiceRecognition).noquote() << QStringLiteral("%1(>=%2, %3): %4 <-> %5")
                                                 .arg(double(found))
                                                 .arg(double(similarity))
                                                 .arg(QLatin1String(kind), script, heard);
    return true;
}

// Slides a window one block at a time: size 3 from block 2 with blockEnd 7 starts at 2, 3 and 4.
// Neighbouring windows can trim to the same range; the duplicate then meets the same verdict at
// placement. Blocks already linked are not filtered out here, so turning such windows away is left
// to the conflict test.
void ZNAutoDetectionBaseConnector::proposeBlockWindows(CandidateGroup& group, const QString& script, float similarity,
                                                       const ZNIndexRange& nodes, quint64 size, quint64 from,
                                                       quint64 blockEnd, const char* kind) const
{
    for (quint64 w = from; w + size <= blockEnd; ++w) {
        const ZNIndexRange trimmed = trimedAudioBlockRange({w, size});
        if (trimmed.length == 0)
            continue;
        const ZNAudioBlockList window(m_audioBlocks.begin() + qsizetype(trimmed.location),
                                      m_audioBlocks.begin() + qsizetype(trimmed.end()));
        const QString heard = refinedStringForProcessing(combinedRecognisedTextFrom(window));
        if (!heard.isEmpty())
            proposeCandidate(group, script, heard, similarity, nodes, trimmed, kind);
    }
}

// Compares each free row with each free block in the ranges, one group per row. Nothing is placed
// until all rows are compared, so groups are ranked against each other and not served in script
// order. A live link of any status takes a block out; a confirmed one is also adopted, so that the
// conflict test knows it.
quint64 ZNAutoDetectionBaseConnector::doOneToOneMatchWithMinSimilarity(float similarity, quint64 minLength,
                                                                       const Range& scripts, const Range& blocks)
{
    const ZNIndexRange scriptRange = safeSubRange(scripts, m_scriptNodes.size());
    const ZNIndexRange blockRange = safeSubRange(blocks, m_audioBlocks.size());
    if (scriptRange.length == 0 || blockRange.length == 0)
        return 0;
    std::vector<CandidateGroup> groups;
    for (quint64 i = scriptRange.location; i < scriptRange.end(); ++i) {
        const ZNScriptNodeRef& node = m_scriptNodes[i];
        const QString t = refinedStringForProcessing(node->script);
        // With a minLength of 3, "No!" is skipped, since its refined text has only 2 units.
        if (t.isEmpty() || quint64(t.size()) < minLength || isTaken(node->connection))
            continue;
        CandidateGroup group;
        for (quint64 j = blockRange.location; j < blockRange.end(); ++j) {
            const ZNAudioBlockRef& block = m_audioBlocks[j];
            if (const ZNConnectionRef link = block->connection.lock()) {
                if (link->status == ZNAutoDetectionConnection::kStatusConfirmed)
                    adoptConnection(link);
                continue;
            }
            if (!block->hasRecognizedText())
                continue;
            const QString r = refinedStringForProcessing(block->recognizedText);
            if (r.isEmpty())
                continue;
            proposeCandidate(group, t, r, similarity, {i, 1}, {j, 1}, "1:1");
        }
        if (!group.empty())
            groups.push_back(std::move(group));
    }
    return createConnectionsFromCandidates(groups);
}

// Each row gets a group per window size, so sizes 2 to 3 give it up to two. At most one of them
// becomes a link: once it is placed, the other shares its row and fails the conflict test. Both
// size limits are inclusive.
quint64 ZNAutoDetectionBaseConnector::doOneToManyMatchWithMinSimilarity(float similarity, quint64 minLength,
                                                                        const Range& scripts, const Range& blocks)
{
    const ZNIndexRange scriptRange = safeSubRange(scripts, m_scriptNodes.size());
    const ZNIndexRange blockRange = safeSubRange(blocks, m_audioBlocks.size());
    if (scriptRange.length == 0 || blockRange.length == 0 || blockRange.length < m_minNumberOfBlocksCanCombine)
        return 0;
    const quint64 blockEnd = std::min<quint64>(blockRange.end(), m_audioBlocks.size());
    std::vector<CandidateGroup> groups;
    for (quint64 n = m_minNumberOfBlocksCanCombine; n <= m_maxNumberOfBlocksCanCombine; ++n) {
        for (quint64 i = scriptRange.location; i < scriptRange.end(); ++i) {
            const ZNScriptNodeRef& node = m_scriptNodes[i];
            const QString t = refinedStringForProcessing(node->script);
            if (t.isEmpty() || quint64(t.size()) < minLength || blockRange.location + n > blockEnd ||
                isTaken(node->connection))
                continue;
            CandidateGroup group;
            proposeBlockWindows(group, t, similarity, {i, 1}, n, blockRange.location, blockEnd, "1:n");
            if (!group.empty())
                groups.push_back(std::move(group));
        }
    }
    return createConnectionsFromCandidates(groups);
}

// Groups by block where the 1:n pass groups by row: script windows of one size compete for the
// same block, so the candidates of a group differ in text and length. The limits named after
// blocks count script rows here. A block that is already linked is still compared, and the
// conflict test decides.
quint64 ZNAutoDetectionBaseConnector::doManyToOneMatchWithMinSimilarity(float similarity, quint64 minLength,
                                                                        const Range& scripts, const Range& blocks)
{
    const ZNIndexRange scriptRange = safeSubRange(scripts, m_scriptNodes.size());
    const ZNIndexRange blockRange = safeSubRange(blocks, m_audioBlocks.size());
    if (scriptRange.length == 0 || blockRange.length == 0 || scriptRange.length < m_minNumberOfBlocksCanCombine)
        return 0;
    const quint64 scriptEnd = std::min<quint64>(scriptRange.end(), m_scriptNodes.size());
    std::vector<CandidateGroup> groups;
    for (quint64 n = m_minNumberOfBlocksCanCombine; n <= m_maxNumberOfBlocksCanCombine; ++n) {
        for (quint64 j = blockRange.location; j < blockRange.end(); ++j) {
            const QString r = refinedStringForProcessing(m_audioBlocks[j]->recognizedText);
            if (r.isEmpty() || scriptRange.location + n > scriptEnd)
                continue;
            CandidateGroup group;
            for (quint64 w = scriptRange.location; w + n <= scriptEnd; ++w) {
                const ZNScriptNodeList window(m_scriptNodes.begin() + qsizetype(w),
                                              m_scriptNodes.begin() + qsizetype(w + n));
                if (!canCombineScriptNodes(window))
                    continue;
                const QString t = refinedStringForProcessing(combinedScriptNodeStringIn(window));
                if (t.isEmpty() || quint64(t.size()) < minLength)
                    continue;
                proposeCandidate(group, t, r, similarity, {w, n}, {j, 1}, "n:1");
            }
            if (!group.empty())
                groups.push_back(std::move(group));
        }
    }
    return createConnectionsFromCandidates(groups);
}

// Tries every row count against every block count, with one group for each row window and block
// count. With limits 2 to 3, five rows give 4 + 3 row windows and so up to 14 groups, which makes
// narrow ranges worthwhile. Trimming can leave a candidate with fewer than b blocks.
quint64 ZNAutoDetectionBaseConnector::doManyToManyMatchWithMinSimilarity(float similarity, quint64 minLength,
                                                                         const Range& scripts, const Range& blocks)
{
    const ZNIndexRange scriptRange = safeSubRange(scripts, m_scriptNodes.size());
    const ZNIndexRange blockRange = safeSubRange(blocks, m_audioBlocks.size());
    if (scriptRange.length == 0 || blockRange.length == 0 || scriptRange.length < m_minNumberOfBlocksCanCombine ||
        blockRange.length < m_minNumberOfBlocksCanCombine)
        return 0;
    const quint64 scriptEnd = std::min<quint64>(scriptRange.end(), m_scriptNodes.size());
    const quint64 blockEnd = std::min<quint64>(blockRange.end(), m_audioBlocks.size());
    std::vector<CandidateGroup> groups;
    for (quint64 a = m_minNumberOfBlocksCanCombine; a <= m_maxNumberOfBlocksCanCombine; ++a) {
        for (quint64 b = m_minNumberOfBlocksCanCombine; b <= m_maxNumberOfBlocksCanCombine; ++b) {
            for (quint64 w = scriptRange.location; w + a <= scriptEnd; ++w) {
                const ZNScriptNodeList nodes(m_scriptNodes.begin() + qsizetype(w),
                                             m_scriptNodes.begin() + qsizetype(w + a));
                if (!canCombineScriptNodes(nodes))
                    continue;
                const QString t = refinedStringForProcessing(combinedScriptNodeStringIn(nodes));
                if (t.isEmpty() || quint64(t.size()) < minLength || blockRange.location + b > blockEnd)
                    continue;
                CandidateGroup group;
                proposeBlockWindows(group, t, similarity, {w, a}, b, blockRange.location, blockEnd, "n:m");
                if (!group.empty())
                    groups.push_back(std::move(group));
            }
        }
    }
    return createConnectionsFromCandidates(groups);
}

// --- passes over pairs and over the gaps

quint64 ZNAutoDetectionBaseConnector::sumOverPairs(const Pairs& pairs,
                                                   const std::function<quint64(const Range&, const Range&)>& pass)
{
    // Absent pairs and an empty list both mean one pass over the full lists, because safeSubRange
    // reads an absent range as everything.
    if (!pairs || pairs->empty())
        return pass(std::nullopt, std::nullopt);
    quint64 placed = 0;
    // Links placed for one pair are in m_connections before the next pair is tried, but the pairs
    // themselves are not worked out again.
    for (const ZNAutoDetectionSubRangePair& pair : *pairs)
        placed += pass(pair.scriptNodeSubRange, pair.audioBlockSubRange);
    return placed;
}

quint64 ZNAutoDetectionBaseConnector::doOneToOneMatchWithMinSimilarity(float similarity, quint64 minLength,
                                                                       const Pairs& pairs)
{
    return sumOverPairs(pairs, [&](const Range& s, const Range& b) {
        return doOneToOneMatchWithMinSimilarity(similarity, minLength, s, b);
    });
}

quint64 ZNAutoDetectionBaseConnector::doOneToManyMatchWithMinSimilarity(float similarity, quint64 minLength,
                                                                        const Pairs& pairs)
{
    return sumOverPairs(pairs, [&](const Range& s, const Range& b) {
        return doOneToManyMatchWithMinSimilarity(similarity, minLength, s, b);
    });
}

quint64 ZNAutoDetectionBaseConnector::doManyToOneMatchWithMinSimilarity(float similarity, quint64 minLength,
                                                                        const Pairs& pairs)
{
    return sumOverPairs(pairs, [&](const Range& s, const Range& b) {
        return doManyToOneMatchWithMinSimilarity(similarity, minLength, s, b);
    });
}

quint64 ZNAutoDetectionBaseConnector::doManyToManyMatchWithMinSimilarity(float similarity, quint64 minLength,
                                                                         const Pairs& pairs)
{
    return sumOverPairs(pairs, [&](const Range& s, const Range& b) {
        return doManyToManyMatchWithMinSimilarity(similarity, minLength, s, b);
    });
}

// Derives the pairs from m_connections as it stands at the call, so a pass that follows another
// takes the links of the first into account. An absent result is handed on without filtering.
ZNAutoDetectionBaseConnector::Pairs ZNAutoDetectionBaseConnector::gapPairs(quint64 minScriptNodes,
                                                                           quint64 minAudioBlocks) const
{
    Pairs pairs = ZNAutoDetectionSubRangePair::subRangePairsForScriptNodes(m_scriptNodes, m_audioBlocks, m_connections);
    if (!pairs)
        return pairs;
    return ZNAutoDetectionSubRangePair::filteredSubRangePairsWithMin(*pairs, minScriptNodes, minAudioBlocks);
}

quint64 ZNAutoDetectionBaseConnector::doOneToOneMatchWithMinSimilarity(float similarity, quint64 minLength)
{
    return doOneToOneMatchWithMinSimilarity(similarity, minLength, gapPairs(0, 0));
}

quint64 ZNAutoDetectionBaseConnector::doOneToManyMatchWithMinSimilarity(float similarity, quint64 minLength)
{
    // A 1:n match needs one row and at least the smallest window of blocks, hence these minimums.
    // The n:1 pass swaps them, and the n:m pass asks for the smallest window on both sides.
    return doOneToManyMatchWithMinSimilarity(similarity, minLength, gapPairs(1, m_minNumberOfBlocksCanCombine));
}

quint64 ZNAutoDetectionBaseConnector::doManyToOneMatchWithMinSimilarity(float similarity, quint64 minLength)
{
    return doManyToOneMatchWithMinSimilarity(similarity, minLength, gapPairs(m_minNumberOfBlocksCanCombine, 1));
}

quint64 ZNAutoDetectionBaseConnector::doManyToManyMatchWithMinSimilarity(float similarity, quint64 minLength)
{
    return doManyToManyMatchWithMinSimilarity(similarity, minLength,
                                              gapPairs(m_minNumberOfBlocksCanCombine, m_minNumberOfBlocksCanCombine));
}

// Runs the 1:1 comparison only, on pairs filtered by upper size limits where the other passes use
// lower ones.
quint64 ZNAutoDetectionBaseConnector::doFillTheGapsWithMinSimilarity(float similarity, quint64 minLength,
                                                                     quint64 maxScriptNodeSize,
                                                                     quint64 maxAudioBlockSize)
{
    Pairs pairs = ZNAutoDetectionSubRangePair::subRangePairsForScriptNodes(m_scriptNodes, m_audioBlocks, m_connections);
    if (pairs)
        pairs = ZNAutoDetectionSubRangePair::filteredSubRangePairsWithMax(*pairs, maxScriptNodeSize, maxAudioBlockSize);
    return doOneToOneMatchWithMinSimilarity(similarity, minLength, pairs);
}

} // namespace zn
