/*
 * Turns a spoken line and its words into variant maps and reads them back. The copy form and the
 * fuller intermediate form each extend the map built by ZNScriptNode, then append the words in
 * text order. The cloud form starts from the intermediate map and adjusts it, so a key added there
 * reaches the cloud too. Filling goes the other way: it overwrites the line's attributes, looks
 * the language up by code in the line's own context, and replaces the words with newly inserted
 * ones.
 */
#include "Models/ZNSpokenLine.h"

#include "Models/ZNLanguage.h"
#include "Models/ZNModelSupport.h"
#include "Models/ZNWord.h"

namespace zn {

namespace {

// Notes longer than this are cut for the cloud service.
constexpr qsizetype kCloudNoteLimit = 250;
std::optional<double> numberFrom(const QVariantMap& d, const char* key)
{
    const QVariant v = d.value(QLatin1String(key));
    return v.isValid() && !v.isNull() ? std::optional<double>(v.toDouble()) : std::nullopt;
}

std::optional<QString> textFrom(const QVariantMap& d, const char* key)
{
    const QVariant v = d.value(QLatin1String(key));
    return v.isValid() && !v.isNull() ? std::optional<QString>(v.toString()) : std::nullopt;
}

} // namespace

// --------------------------------------------------------------- dictionaries

QVariantMap ZNSpokenLine::dictionaryRepresentationForCopy() const
{
    QVariantMap out = ZNScriptNode::dictionaryRepresentationForCopy();
    out.insert(QStringLiteral("type"), QStringLiteral("spokenline"));
    // An unset offset goes out as 0.0, so the key is present in every copy and reads back as a
    // number rather than as unset.
    out.insert(QStringLiteral("startOffset"), startOffset().value_or(0.0));
    out.insert(QStringLiteral("duration"), durationTime());
    if (hasOnScreenComments())
        out.insert(QStringLiteral("onScreenNote"), onScreenNote().value_or(QString()));
    if (const ZNLanguage* l = language(); l && l->code())
        out.insert(QStringLiteral("language.code"), *l->code());
    QVariantList words;
    for (const ZNWord* w : sortedWordList())
        words.append(w->dictionaryRepresentationForCopy());
    out.insert(QStringLiteral("words"), words);
    return out;
}

// Keys absent from the map clear the matching optional attributes instead of keeping the old
// values, so a partial map cannot be used to patch a line.
void ZNSpokenLine::fillAttributesFromDictionaryRepresentation(const QVariantMap& d)
{
    ZNScriptNode::fillAttributesFromDictionaryRepresentation(d);
    // The base class has already filled the name; it is rewritten through nfc because
    // reloadWordTexts slices the nfc form of the text by the words' ranges.
    if (const auto text = name(); text && !text->isNull())
        setName(nfc(*text));
    setStartOffset(numberFrom(d, "startOffset"));
    setDuration(numberFrom(d, "duration"));
    const std::optional<QString> code = textFrom(d, "language.code");
    ZNLanguage* l = nullptr;
    if (code)
        l = ZNLanguage::exitingLanguageWithCode(*code, context());
    else
        qCWarning(lcModels, "No language from dictionary!");
    // Also runs with null, so a line that had a language loses it when the code is missing or
    // unknown.
    setLanguage(l);
    if (!l)
        qCWarning(lcModels, "No language %s found in the context!", qPrintable(code.value_or(QString())));
    // The old words must go before the new ones are inserted, or both sets would belong to the
    // line.
    removeAllWords();
    for (const QVariant& v : d.value(QStringLiteral("words")).toList()) {
        auto* w = context()->insert<ZNWord>();
        w->setSpokenLine(this);
        w->fillAttributesFromDictionaryRepresentation(v.toMap());
    }
    setDone(d.value(QStringLiteral("done")).toBool());
    setOnScreenNote(textFrom(d, "onScreenNote"));
    setOnScreenOption(textFrom(d, "onScreenOption"));
    setScreenPosition(textFrom(d, "screenPosition"));
}

QVariantMap ZNSpokenLine::intermediateDataInDictionary() const
{
    QVariantMap out = ZNScriptNode::intermediateDataInDictionary();
    // The text travels under "text" instead, so the base class's "name" would only duplicate it.
    out.remove(QStringLiteral("name"));
    out.insert(QStringLiteral("startOffset"), startOffset().value_or(0.0));
    out.insert(QStringLiteral("duration"), durationTime());
    // Empty for a line whose text was never formatted; one that was is brought up to date.
    out.insert(QStringLiteral("end"), hasCachedEndTimeCode() ? endTimeCode() : QString());
    const ZNLanguage* l = language();
    out.insert(QStringLiteral("language"), l ? l->code().value_or(QString()) : QString());
    out.insert(QStringLiteral("text"), name().value_or(QString()));
    if (const auto hex = colourTagHex())
        out.insert(QStringLiteral("colourTagHex"), *hex);
    if (const auto note = onScreenNote())
        out.insert(QStringLiteral("onScreenNote"), *note);
    const std::vector<ZNWord*> words = sortedWordList();
    if (!words.empty()) {
        QVariantList list;
        for (const ZNWord* w : words)
            list.append(w->intermediateDataInDictionary());
        out.insert(QStringLiteral("words"), list);
    }
    out.insert(QStringLiteral("done"), done().value_or(false));
    if (const auto key = keyTTAL())
        out.insert(QStringLiteral("keyTTAL"), *key);
    if (const auto option = onScreenOption())
        out.insert(QStringLiteral("onScreenOption"), *option);
    if (const auto position = screenPosition())
        out.insert(QStringLiteral("screenPosition"), *position);
    return out;
}

// Overwrites entries of the intermediate map only where the cloud form differs; the line itself is
// not changed.
QVariantMap ZNSpokenLine::cloudCompatibleDictionaryRepresentation() const
{
    QVariantMap out = intermediateDataInDictionary();
    // The comparison of two copies reads a text missing on both sides as a difference: unset
    // texts go out empty, or every untouched line would read as changed at every sync.
    for (const QString& key :
         {QStringLiteral("onScreenNote"), QStringLiteral("onScreenOption"), QStringLiteral("screenPosition")}) {
        if (!out.contains(key))
            out.insert(key, QString());
    }
    // Codes go out with hyphens: "pt_BR" becomes "pt-BR", while a code without an underscore is
    // unchanged.
    out.insert(QStringLiteral("language"), out.value(QStringLiteral("language")).toString().replace(u'_', u'-'));
    const QString note = out.value(QStringLiteral("note")).toString();
    // The size counts UTF-16 units, and a note of exactly 250 is kept whole. A map without "note"
    // yields an empty string here and gains no key.
    if (note.size() > kCloudNoteLimit) {
        const QString cut = znTruncatedAtCodePoint(note, kCloudNoteLimit);
        qCInfo(lcModels, "Too comments. Truncated to '%s'", qPrintable(cut));
        out.insert(QStringLiteral("note"), cut);
    }
    const QString onScreen = out.value(QStringLiteral("onScreenNote")).toString();
    if (onScreen.size() > kCloudNoteLimit) {
        const QString cut = znTruncatedAtCodePoint(onScreen, kCloudNoteLimit);
        qCInfo(lcModels, "Too long on screen comments. Truncated to '%s'", qPrintable(cut));
        out.insert(QStringLiteral("onScreenNote"), cut);
    }
    return out;
}

} // namespace zn
