#pragma once

#include <QString>

#include <map>
#include <memory>
#include <set>
#include <vector>

namespace zn {

class ZNAutoDetectionConnection;
class ZNDetectionScriptNode;

// One script line of a detection pass: the text the matchers compare (in the language chosen
// for recognition), its texts in every language of the script, and what the review sets on it.
// A null text stands for a value the line does not have. The assistant, its matchers and its
// review hold lines by shared pointer; one thread at a time changes them.
struct ZNAutoDetectionScriptNode {
    QString script;
    qint64 index = 0; // position in the assistant's list
    QString characterName = QStringLiteral("Unknown");
    QString onScreenNote;
    bool modified = false;
    bool proposedForAuotmaticMerge = false;
    QString cueNumber;
    std::map<QString, QString> multiLanguageScript;
    std::map<QString, QString> multiLanguageOnScreenNote;
    // The link that holds this line, if any; the link owns the line.
    std::weak_ptr<ZNAutoDetectionConnection> connection;
    // The saved line this was restored from; main context only.
    ZNDetectionScriptNode* detectionScriptNode = nullptr;

    bool hasScript() const { return !script.isEmpty(); }
    bool hasOnScreenNote() const { return !onScreenNote.isEmpty(); }
    // The script, or "* (Empty)" for a line without one.
    QString stringRepresentation() const;
    // The codes of both language tables.
    std::set<QString> containingLanguageCodes() const;

    // A line restored from a saved one: its text, position, character, note and both flags; the
    // language tables and the cue number are not saved.
    static std::shared_ptr<ZNAutoDetectionScriptNode> fromDetectionScriptNode(ZNDetectionScriptNode* entity);

    // Moves the texts and notes per language of all nodes into the first: per code, the
    // non-empty texts in node order joined with the language's recommended delimiter (with none
    // where the language wants none), the notes with a space. Nothing else of any node changes.
    static void mergeMultiLanguageNodeToTheFirst(const std::vector<std::shared_ptr<ZNAutoDetectionScriptNode>>& nodes);
};

using ZNScriptNodeRef = std::shared_ptr<ZNAutoDetectionScriptNode>;
using ZNScriptNodeList = std::vector<ZNScriptNodeRef>;

} // namespace zn
