/*
 * Turns a cue into nested QVariantMap dictionaries and fills a cue from one. The copy form is the
 * one that is read back: its keys must match those in fillAttributesFromDictionaryRepresentation,
 * and its "spokenLines" list nests the copy form of the children. The intermediate form holds
 * derived values such as timecodes and texts, and the cloud form builds on it by adding the
 * children and cutting a long name or note. Writing leaves the model alone, while reading inserts
 * objects into the line's context and posts its notifications last, when the values are in place.
 */
#include "Models/ZNFilmedLine.h"

#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLinePrivate.h"
#include "Models/ZNLineNotifications.h"
#include "Models/ZNModelSupport.h"
#include "Models/ZNSpokenLine.h"

namespace zn {

using namespace filmedline;

namespace {

// Names longer than this are cut for the cloud service, to the length kept.
constexpr qsizetype kCloudNameLimit = 512;
// The gap below the limit leaves room for the " ..." added after the cut: 500 + 4 = 504, still
// within 512. A name of 501 to 512 is left whole.
constexpr qsizetype kCloudNameKept = 500;

} // namespace

// --------------------------------------------------------------- dictionaries

QVariantMap ZNFilmedLine::dictionaryRepresentationForCopy() const
{
    QVariantMap out = ZNScriptNode::dictionaryRepresentationForCopy();
    out.insert(QStringLiteral("start"), startTime());
    // Without a cue number the key is left out, which the reader turns back into none. The start
    // differs: startTime() gives 0.0 for an absent one, so it comes back as a set 0.0.
    if (const auto cue = cueNumber())
        out.insert(QStringLiteral("cueNumber"), *cue);
    // The character goes out by name and colour, because the reader finds or creates it by name in
    // its own context.
    if (const ZNCharacter* c = character()) {
        if (const auto n = c->name())
            out.insert(QStringLiteral("character.name"), *n);
        if (const auto hex = c->colorHex())
            out.insert(QStringLiteral("character.colorHex"), *hex);
    }
    QVariantList lines;
    for (const ZNScriptNode* node : sortedChildList())
        lines.append(node->dictionaryRepresentationForCopy());
    out.insert(QStringLiteral("spokenLines"), lines);
    return out;
}

void ZNFilmedLine::fillAttributesFromDictionaryRepresentation(const QVariantMap& d)
{
    ZNScriptNode::fillAttributesFromDictionaryRepresentation(d);
    const QVariant start = d.value(QStringLiteral("start"));
    // A missing key clears the value the line had, so filling a used line leaves no old start
    // behind.
    setStart(start.isValid() ? std::optional<double>(start.toDouble()) : std::nullopt);
    const QVariant cue = d.value(QStringLiteral("cueNumber"));
    setCueNumber(cue.isValid() ? std::optional<QString>(cue.toString()) : std::nullopt);
    bool createdCharacter = false;
    const QVariant characterName = d.value(QStringLiteral("character.name"));
    if (characterName.isValid()) {
        ZNCharacter* c =
            ZNCharacter::findOrCreateCharacterWithName(characterName.toString(), context(), &createdCharacter);
        // Only a character created by this call takes the colour; one that was found may be shared
        // with other lines and keeps its own.
        if (c && createdCharacter) {
            const QVariant hex = d.value(QStringLiteral("character.colorHex"));
            if (hex.isValid())
                c->setColorHex(hex.toString());
        }
        setCharacter(c);
    }
    for (const QVariant& v : d.value(QStringLiteral("spokenLines")).toList()) {
        auto* line = context()->insert<ZNSpokenLine>();
        // Parent and project are set before the fill, so the child is already in its place when it
        // reads its map. The new lines join any the cue already has, since nothing is removed
        // here.
        line->setParent(this);
        line->setProject(project());
        line->fillAttributesFromDictionaryRepresentation(v.toMap());
    }
    if (d.value(QStringLiteral("done")).toBool()) {
        // A dictionary of an older version kept the done state on the filmed line.
        qCInfo(lcModels, "FilmedLine done. All children marked as done");
        for (ZNSpokenLine* line : spokenLines()) {
            qCInfo(lcModels, "Done fix!");
            line->setDone(true);
        }
    }
    // The done state now sits on the spoken lines, so the legacy field is cleared whatever the
    // dictionary said.
    setDone(false);
    if (createdCharacter)
        post(kZNCharacterOrderChnageNotification, documentOf(*this));
    donePropertyDidChange();
    characterDidChange();
    startTimeDidChange();
}

QVariantMap ZNFilmedLine::intermediateDataInDictionary() const
{
    QVariantMap out = ZNScriptNode::intermediateDataInDictionary();
    if (const auto cue = cueNumber())
        out.insert(QStringLiteral("cue"), *cue);
    out.insert(QStringLiteral("type"), QStringLiteral("filmedline"));
    out.insert(QStringLiteral("start"), startTime());
    out.insert(QStringLiteral("startTimecode"), startTimeCode());
    if (const ZNCharacter* c = character())
        out.insert(QStringLiteral("character"), c->name().value_or(QString()));
    // Null means there is no text and leaves out the three text keys; an empty but non-null text
    // is still written.
    const QString text = scriptText();
    if (!text.isNull()) {
        out.insert(QStringLiteral("scriptText"), text);
        out.insert(QStringLiteral("exportScriptText"), exportScriptText());
        out.insert(QStringLiteral("nonMarkdownVisibleText"), nonMarkdownVisibleText());
    }
    out.insert(QStringLiteral("endTimecode"), endTimeCode());
    if (const auto key = keyTTAL())
        out.insert(QStringLiteral("keyTTAL"), *key);
    return out;
}

QVariantMap ZNFilmedLine::cloudCompatibleDictionaryRepresentation() const
{
    QVariantMap out = intermediateDataInDictionary();
    // As the spoken lines' texts: a line without a character goes out with an empty name.
    if (!out.contains(QStringLiteral("character")))
        out.insert(QStringLiteral("character"), QString());
    const QString lineName = out.value(QStringLiteral("name")).toString();
    if (lineName.size() > kCloudNameLimit)
        out.insert(QStringLiteral("name"), znTruncatedAtCodePoint(lineName, kCloudNameKept) + QStringLiteral(" ..."));
    QVariantList children;
    // The cast is unchecked and relies on a cue's children being spoken lines only.
    for (const ZNScriptNode* node : sortedChildList())
        children.append(static_cast<const ZNSpokenLine*>(node)->cloudCompatibleDictionaryRepresentation());
    out.insert(QStringLiteral("children"), children);
    const QString lineNote = out.value(QStringLiteral("note")).toString();
    // Unlike the name, a cut note gets no " ...", which could take it past the limit again.
    if (lineNote.size() > kNoteLimit) {
        const QString cut = znTruncatedAtCodePoint(lineNote, kNoteLimit);
        qCInfo(lcModels, "Too long comments. Truncated to '%s'", qPrintable(cut));
        out.insert(QStringLiteral("note"), cut);
    }
    return out;
}

} // namespace zn
