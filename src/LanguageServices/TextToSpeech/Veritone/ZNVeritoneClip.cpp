/*
 * Reads voice clips from the service's JSON and ties them to the lines of the open project. The
 * link is the clip's name, whose first two colon-separated parts give the filmed line and the
 * language; these are looked up in the object context to find the spoken line. Parsing needs no
 * context and leaves the spoken line unset, so filtering has to come before any use that reads it.
 */
#include "LanguageServices/TextToSpeech/Veritone/ZNVeritoneClip.h"

#include "LanguageServices/TextToSpeech/Veritone/ZNVeritoneProject.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <QJsonArray>

#include <algorithm>

namespace zn {
namespace {

// A project language by code, without regard to case and with "-" read as "_"; never made.
ZNLanguage* projectLanguage(const QString& code, ObjectContext& context)
{
    // Both spellings are tried: the code "pt-BR" finds a project language stored as "pt-BR" or as
    // "pt_BR".
    QString underscored = code;
    underscored.replace(QLatin1Char('-'), QLatin1Char('_'));
    for (ZNLanguage* language : context.fetch<ZNLanguage>()) {
        const QString own = language->code().value_or(QString());
        if (own.compare(code, Qt::CaseInsensitive) == 0 || own.compare(underscored, Qt::CaseInsensitive) == 0)
            return language;
    }
    return nullptr;
}

} // namespace

bool ZNVeritoneClip::clipForSpokenLine(const ZNTTSLine& line) const
{
    // An attached line matches whatever its text is now. Failing that, the full name must be
    // equal, script text included, so a clip made before the text was edited does not match.
    if (spokenLine && spokenLine->spokenLine == line.spokenLine)
        return true;
    return name == ZNVeritoneProject::clipNameOf(line);
}

ZNVeritoneClip ZNVeritoneClip::veritoneClipFrom(const QJsonObject& object)
{
    ZNVeritoneClip clip;
    clip.name = object.value(QLatin1String("name")).toString();
    // Only the first two parts count, so colons in the script text do no harm: "U1:en_US:Note: go"
    // gives "U1" and "en_US". A name without a colon leaves both fields empty, and
    // filterValidClips drops the clip.
    const QStringList parts = clip.name.split(QLatin1Char(':'));
    if (parts.size() >= 2) {
        clip.filmedLineUUID = parts.at(0);
        clip.languageCode = parts.at(1);
    }
    clip.identifier = object.value(QLatin1String("id")).toString();
    clip.status = object.value(QLatin1String("status")).toString();
    for (const QJsonValue& file : object.value(QLatin1String("voiceFiles")).toArray()) {
        const QJsonObject entry = file.toObject();
        clip.voiceFiles.push_back({QUrl(entry.value(QLatin1String("signedUri")).toString()),
                                   entry.value(QLatin1String("voiceDescription")).toString(),
                                   entry.value(QLatin1String("languageDescription")).toString()});
    }
    return clip;
}

std::vector<ZNVeritoneClip> ZNVeritoneClip::filterValidClips(const std::vector<ZNVeritoneClip>& clips,
                                                             ObjectContext& context)
{
    std::vector<ZNVeritoneClip> valid;
    for (const ZNVeritoneClip& clip : clips) {
        if (clip.filmedLineUUID.isEmpty() || clip.languageCode.isEmpty())
            continue;
        ZNFilmedLine* filmed = ZNFilmedLine::filmedLineWithUUID(clip.filmedLineUUID, &context);
        // Each lookup runs only if the one before found something, so a missing filmed line,
        // language or spoken line ends in the same skip below.
        ZNLanguage* language = filmed ? projectLanguage(clip.languageCode, context) : nullptr;
        ZNSpokenLine* spoken = language ? filmed->spokenLineInLanguage(language) : nullptr;
        if (!spoken)
            continue;
        ZNVeritoneClip kept = clip;
        kept.spokenLine = ZNTTSLine::of(*spoken);
        valid.push_back(std::move(kept));
    }
    // Clips of one line share a start time, and the stable sort keeps them in the order they came
    // in. spokenLineUUIDForClips depends on that order.
    std::stable_sort(valid.begin(), valid.end(), [](const ZNVeritoneClip& a, const ZNVeritoneClip& b) {
        return a.spokenLine->start < b.spokenLine->start;
    });
    return valid;
}

QHash<QString, ZNVeritoneClip> ZNVeritoneClip::spokenLineUUIDForClips(const std::vector<ZNVeritoneClip>& clips,
                                                                      ObjectContext& context)
{
    QHash<QString, ZNVeritoneClip> byLine;
    // insert replaces an earlier entry with the same key, so among clips of one line the last in
    // the incoming order remains.
    for (ZNVeritoneClip& clip : filterValidClips(clips, context))
        byLine.insert(clip.spokenLine->uuid, clip);
    return byLine;
}

} // namespace zn
