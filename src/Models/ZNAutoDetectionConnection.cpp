/*
 * Creates or restores links between script lines and speech blocks and answers questions about
 * their combined text, length and position. A link holds strong references to its members while
 * they point back weakly, so both factories set that back reference on whatever they attach. The
 * merged queries use the merge lists only when these hold more than one member and otherwise read
 * the single line or block. Neither factory sets the first indexes, so updateIndexesIn() or the
 * single updates must run before positions are read.
 */
#include "Models/ZNAutoDetectionConnection.h"

#include "Models/ZNDetectionAudioBlock.h"
#include "Models/ZNDetectionConnection.h"
#include "Models/ZNDetectionScriptNode.h"

#include <QStringList>

#include <algorithm>

namespace zn {

ZNConnectionRef ZNAutoDetectionConnection::connectionWithStatus(qint32 status, const ZNAudioBlockRef& block,
                                                                const ZNScriptNodeRef& node)
{
    auto connection = std::make_shared<ZNAutoDetectionConnection>();
    connection->status = status;
    connection->audioBlock = block;
    connection->scriptNode = node;
    // A block or line that already had a link now points to this one. The older link is not told
    // and still holds its member, which is why reset() compares before it detaches.
    if (block)
        block->connection = connection;
    if (node)
        node->connection = connection;
    return connection;
}

namespace {

template <typename Ref, typename Entity, typename Link>
Ref findRestored(const std::vector<Ref>& list, const Entity* entity, Link link)
{
    // Items that were not restored from a saved object carry a null pointer, so searching for null
    // would match the first of them.
    if (!entity)
        return nullptr;
    // Items are matched by the address of their saved object, not by content.
    const auto it = std::find_if(list.begin(), list.end(), [&](const Ref& item) { return link(*item) == entity; });
    return it == list.end() ? nullptr : *it;
}

} // namespace

ZNConnectionRef ZNAutoDetectionConnection::fromDetectionConnection(ZNDetectionConnection* entity,
                                                                   const ZNAudioBlockList& audioBlocks,
                                                                   const ZNScriptNodeList& scriptNodes)
{
    auto connection = std::make_shared<ZNAutoDetectionConnection>();
    connection->detectionConnection = entity;
    // A missing status becomes 0, which is none of the named statuses.
    connection->status = qint32(entity->status().value_or(0));
    // Both getters answer the common base type, so one search template serves lines and blocks.
    const auto blockLink = [](const ZNWaveFormAudioBlockDescription& b) -> const ManagedObject* {
        return b.detectionAudioBlock;
    };
    const auto nodeLink = [](const ZNAutoDetectionScriptNode& n) -> const ManagedObject* {
        return n.detectionScriptNode;
    };
    connection->scriptNode =
        findRestored(scriptNodes, static_cast<const ManagedObject*>(entity->scriptNode()), nodeLink);
    connection->audioBlock =
        findRestored(audioBlocks, static_cast<const ManagedObject*>(entity->audioBlock()), blockLink);
    if (connection->scriptNode)
        connection->scriptNode->connection = connection;
    if (connection->audioBlock)
        connection->audioBlock->connection = connection;

    // The store keeps merge members as sets; the lists' order gives them back as runs.
    const std::vector<ZNDetectionScriptNode*> savedNodes = entity->mergeNodes();
    // Walking the given list instead of the saved members sets the order: with lines A, B, C and
    // saved members C and A, the result is A, C.
    for (const ZNScriptNodeRef& node : scriptNodes) {
        if (node->detectionScriptNode &&
            std::find(savedNodes.begin(), savedNodes.end(), node->detectionScriptNode) != savedNodes.end()) {
            connection->mergeNodes.push_back(node);
            node->connection = connection;
        }
    }
    const std::vector<ZNDetectionAudioBlock*> savedBlocks = entity->mergeBlocks();
    for (const ZNAudioBlockRef& block : audioBlocks) {
        // The cast relies on this field holding nothing but a detection block or null.
        auto* saved = static_cast<ZNDetectionAudioBlock*>(block->detectionAudioBlock);
        if (saved && std::find(savedBlocks.begin(), savedBlocks.end(), saved) != savedBlocks.end()) {
            connection->mergeBlocks.push_back(block);
            block->connection = connection;
        }
    }
    return connection;
}

quint64 ZNAutoDetectionConnection::indexOfLastScriptNode() const
{
    // With a first index of 4 and three merged lines the last is 6, which assumes the lines are
    // consecutive. The first index must be set when there are merged lines, as the sum would
    // otherwise wrap around to a small number. Without merged lines an unset index stays unset.
    return mergeNodes.empty() ? indexOfFirstScriptNode : indexOfFirstScriptNode + mergeNodes.size() - 1;
}

quint64 ZNAutoDetectionConnection::indexOfLastAudioBlock() const
{
    return mergeBlocks.empty() ? indexOfFirstAudioBlock : indexOfFirstAudioBlock + mergeBlocks.size() - 1;
}

void ZNAutoDetectionConnection::updateIndexOfScriptNode(quint64 index)
{
    // The unset value is the largest quint64, so the first index given replaces it without a
    // special case.
    indexOfFirstScriptNode = std::min(indexOfFirstScriptNode, index);
}

void ZNAutoDetectionConnection::updateIndexOfAudioBlock(quint64 index)
{
    indexOfFirstAudioBlock = std::min(indexOfFirstAudioBlock, index);
}

namespace {

template <typename Ref> quint64 positionOf(const std::vector<Ref>& list, const Ref& item)
{
    if (!item)
        return ZNAutoDetectionConnection::kIndexNotSet;
    // Shared pointers compare by address, so another line or block with equal content is not a
    // match.
    const auto it = std::find(list.begin(), list.end(), item);
    return it == list.end() ? ZNAutoDetectionConnection::kIndexNotSet : quint64(it - list.begin());
}

} // namespace

void ZNAutoDetectionConnection::updateIndexesIn(const ZNScriptNodeList& scriptNodes,
                                                const ZNAudioBlockList& audioBlocks)
{
    // The front of a merge list counts as the first member even if the single member differs.
    // Unlike the single updates, this overwrites the index, so it can also grow or become unset.
    indexOfFirstScriptNode = positionOf(scriptNodes, mergeNodes.empty() ? scriptNode : mergeNodes.front());
    indexOfFirstAudioBlock = positionOf(audioBlocks, mergeBlocks.empty() ? audioBlock : mergeBlocks.front());
}

// The link must be owned by a shared_ptr, because shared_from_this() throws otherwise.
void ZNAutoDetectionConnection::reset()
{
    const ZNConnectionRef self = shared_from_this(); // the members may hold the last reference
    mergeBlocks.clear();
    mergeNodes.clear();
    // The back reference is cleared only while it still names this link; a newer link may have
    // taken the block over, and its attachment must survive.
    if (audioBlock && audioBlock->connection.lock() == self)
        audioBlock->connection.reset();
    if (scriptNode && scriptNode->connection.lock() == self)
        scriptNode->connection.reset();
    audioBlock.reset();
    scriptNode.reset();
}

ZNScriptNodeList ZNAutoDetectionConnection::allScriptNodes() const
{
    // A merge list with a single entry counts here too, unlike in the merged texts, which need at
    // least two.
    if (!mergeNodes.empty())
        return mergeNodes;
    return scriptNode ? ZNScriptNodeList{scriptNode} : ZNScriptNodeList{};
}

ZNAudioBlockList ZNAutoDetectionConnection::allAudioBlocks() const
{
    if (!mergeBlocks.empty())
        return mergeBlocks;
    return audioBlock ? ZNAudioBlockList{audioBlock} : ZNAudioBlockList{};
}

QString ZNAutoDetectionConnection::combinedScript(const ZNScriptNodeList& nodes)
{
    QStringList texts;
    // Lines without a script are skipped so that they leave no doubled spaces in the joined text.
    for (const ZNScriptNodeRef& node : nodes)
        if (node->hasScript())
            texts.append(node->script);
    return texts.join(QLatin1Char(' '));
}

QString ZNAutoDetectionConnection::combinedOnScreenNote(const ZNScriptNodeList& nodes)
{
    QStringList texts;
    for (const ZNScriptNodeRef& node : nodes)
        if (node->hasOnScreenNote())
            texts.append(node->onScreenNote);
    return texts.join(QLatin1Char(' '));
}

QString ZNAutoDetectionConnection::mergedScript() const
{
    if (mergeNodes.size() > 1)
        return combinedScript(mergeNodes);
    return scriptNode ? scriptNode->script : QString();
}

QString ZNAutoDetectionConnection::mergedOnScreenNote() const
{
    if (mergeNodes.size() > 1)
        return combinedOnScreenNote(mergeNodes);
    return scriptNode ? scriptNode->onScreenNote : QString();
}

double ZNAutoDetectionConnection::mergedDuration() const
{
    // This is the span from the first start to the last end, pauses included: blocks at 1.0 to 2.0
    // and 2.5 to 4.0 give 3.0, not 2.5. It needs the blocks in time order.
    if (mergeBlocks.size() > 1)
        return mergeBlocks.back()->end - mergeBlocks.front()->start;
    return audioBlock ? audioBlock->duration() : 0.0;
}

std::set<QString> ZNAutoDetectionConnection::containingLanguageCodes() const
{
    if (mergeNodes.size() > 1) {
        std::set<QString> codes;
        // A code that several lines share appears once in the result.
        for (const ZNScriptNodeRef& node : mergeNodes)
            codes.merge(node->containingLanguageCodes());
        return codes;
    }
    return scriptNode ? scriptNode->containingLanguageCodes() : std::set<QString>{};
}

namespace {

using LanguageTable = std::map<QString, QString> ZNAutoDetectionScriptNode::*;

// The member pointer picks the language table to read, so scripts and notes follow the same rules;
// merged is the text to answer when no code is given.
QString textInLanguage(const ZNAutoDetectionConnection& connection, const std::optional<QString>& code,
                       LanguageTable table, const QString& merged)
{
    if (!code)
        return merged;
    if (connection.mergeNodes.size() > 1) {
        QStringList texts;
        for (const ZNScriptNodeRef& node : connection.mergeNodes) {
            const auto& own = (*node).*table;
            const auto it = own.find(*code);
            // A line that has the code with an empty text is still appended and so adds a space to
            // the result.
            if (it != own.end())
                texts.append(it->second);
        }
        return texts.join(QLatin1Char(' '));
    }
    QString own;
    if (connection.scriptNode) {
        const auto& texts = (*connection.scriptNode).*table;
        const auto it = texts.find(*code);
        if (it != texts.end())
            own = it->second;
    }
    // A single line, unlike several, falls back to its main text: with the script "Hi" and a table
    // holding only "de", asking for "fr" answers "Hi".
    if (!own.isEmpty())
        return own;
    return merged.isEmpty() ? own : merged;
}

} // namespace

QString ZNAutoDetectionConnection::mergedScriptInLanguageWithCode(const std::optional<QString>& code) const
{
    return textInLanguage(*this, code, &ZNAutoDetectionScriptNode::multiLanguageScript, mergedScript());
}

QString ZNAutoDetectionConnection::mergedOnScreenNoteInLanguageWithCode(const std::optional<QString>& code) const
{
    return textInLanguage(*this, code, &ZNAutoDetectionScriptNode::multiLanguageOnScreenNote, mergedOnScreenNote());
}

} // namespace zn
