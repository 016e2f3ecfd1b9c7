/*
 * Restores script lines from saved ones, lists their languages and merges the language tables of
 * several lines into the first.
 */
#include "Models/ZNAutoDetectionScriptNode.h"

#include "Models/ZNDetectionScriptNode.h"
#include "Models/ZNLanguage.h"

#include <QStringList>

namespace zn {

QString ZNAutoDetectionScriptNode::stringRepresentation() const
{
    return hasScript() ? script : QStringLiteral("%1 (Empty)").arg(QStringLiteral("*"));
}

std::set<QString> ZNAutoDetectionScriptNode::containingLanguageCodes() const
{
    // The set keeps a code found in both tables once; a code whose text is empty counts as well.
    std::set<QString> codes;
    for (const auto& [code, text] : multiLanguageScript)
        codes.insert(code);
    for (const auto& [code, text] : multiLanguageOnScreenNote)
        codes.insert(code);
    return codes;
}

std::shared_ptr<ZNAutoDetectionScriptNode>
ZNAutoDetectionScriptNode::fromDetectionScriptNode(ZNDetectionScriptNode* entity)
{
    auto node = std::make_shared<ZNAutoDetectionScriptNode>();
    node->script = entity->script().value_or(QString());
    node->index = entity->index().value_or(0);
    // A saved line without a character gets a null name here, not the "Unknown" of a newly made
    // line.
    node->characterName = entity->characterName().value_or(QString());
    node->onScreenNote = entity->onScreenNote().value_or(QString());
    node->modified = entity->modified().value_or(false);
    node->proposedForAuotmaticMerge = entity->proposedForAuotmaticMerge().value_or(false);
    node->cueNumber = QString();
    node->detectionScriptNode = entity;
    return node;
}

void ZNAutoDetectionScriptNode::mergeMultiLanguageNodeToTheFirst(
    const std::vector<std::shared_ptr<ZNAutoDetectionScriptNode>>& nodes)
{
    // front() below needs at least one node.
    if (nodes.empty())
        return;
    // Texts are gathered apart from the nodes because the first node is both a source and the
    // target.
    std::map<QString, QStringList> scripts;
    std::map<QString, QStringList> notes;
    for (const auto& node : nodes) {
        // Empty texts are dropped, so a code that has nothing but empty texts disappears from the
        // first node's table.
        for (const auto& [code, text] : node->multiLanguageScript)
            if (!text.isEmpty())
                scripts[code].append(text);
        for (const auto& [code, text] : node->multiLanguageOnScreenNote)
            if (!text.isEmpty())
                notes[code].append(text);
    }
    std::map<QString, QString> mergedScripts;
    for (const auto& [code, texts] : scripts) {
        // The delimiter is chosen per language: "A" and "B" become "A B" where a space is advised
        // and "AB" where none is wanted.
        const ZNLanguageDelimiterAdvice advice = ZNLanguage::shouldUseDelimiterByDefaultForLanguageCode(code);
        mergedScripts[code] = texts.join(advice.useDelimiter ? advice.recommendedDelimiter : QString());
    }
    std::map<QString, QString> mergedNotes;
    for (const auto& [code, texts] : notes)
        mergedNotes[code] = texts.join(QLatin1Char(' '));
    // The first node's tables are replaced, not added to, since its own texts are already in the
    // merged ones. The other nodes keep theirs, so a second merge of the same nodes would repeat
    // their texts.
    nodes.front()->multiLanguageScript = std::move(mergedScripts);
    nodes.front()->multiLanguageOnScreenNote = std::move(mergedNotes);
}

} // namespace zn
