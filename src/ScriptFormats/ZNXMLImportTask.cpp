/*
 * Reads an XML project file into the task's object context. The bytes pass a size limit, a strict
 * UTF-8 check and the parser, and the root is verified before the project is touched. Frame rate,
 * languages, characters and scenes follow in that order: languages and characters fill two lists
 * whose positions are the numbers by which scenes refer to them. Bad references make a step return
 * false, which ends the import with an error. Objects inserted before that point are not removed
 * here.
 */
#include "ScriptFormats/ZNXMLImportTask.h"

#include "Common/Timecode/ZNFramesPerSecondOption.h"
#include "Document/ZN1Migrator.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectSetting.h"
#include "Models/ZNScene.h"
#include "Models/ZNSceneCharacterOption.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNWord.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/RegularFile.h"
#include "ScriptFormats/ScriptFormatsLog.h"
#include "ScriptFormats/ZNImportedFrameRate.h"
#include "ScriptFormats/ZNXMLElement.h"

#include <QColor>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>

#include <unicode/uloc.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace zn {

namespace {

// The leading number of a text, as the format's readers take it: "12px" is 12, "" and "x" are 0.
template <class T> T leadingNumber(const std::optional<QString>& text)
{
    if (!text)
        return T(0);
    // Characters outside Latin-1 become question marks, which end the number like any other
    // letter.
    const QByteArray bytes = text->trimmed().toLatin1();
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    // from_chars accepts a minus sign but no plus sign, so "+5" would otherwise read as 0.
    if (begin != end && *begin == '+')
        ++begin;
    T value = T(0);
    // A number too large for the type also fails here and counts as 0. For an int, "29.97" gives
    // 29, as reading stops at the point.
    if (std::from_chars(begin, end, value).ec != std::errc())
        return T(0);
    // from_chars also reads "inf" and "nan" as floating-point values. They are turned into 0 so
    // that later range checks and sums meet only finite numbers.
    if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(value))
            return T(0);
    }
    return value;
}

// The locale identifiers the platform knows, lower-cased.
const QSet<QString>& availableLocaleIdentifiers()
{
    // Built on the first call and kept, since the check runs for each language in a file.
    static const QSet<QString> identifiers = [] {
        QSet<QString> set;
        const int32_t count = uloc_countAvailable();
        for (int32_t i = 0; i < count; ++i)
            set.insert(QString::fromLatin1(uloc_getAvailable(i)).toLower());
        return set;
    }();
    return identifiers;
}

} // namespace

ZNXMLImportTask::FrameRate ZNXMLImportTask::frameRateFromText(const QString& text)
{
    FrameRate result;
    // Upper-casing lets "df" and "ndf" count as well.
    QString rest = text.toUpper();
    // NDF has to be tested first because it contains DF: "29.97 NDF" would otherwise be taken as
    // drop-frame. Here it gives 29.97 without the flag, and "29.97 DF" gives 29.97 with it.
    if (rest.contains(QLatin1String("NDF"))) {
        rest.remove(QLatin1String("NDF"));
    } else if (rest.contains(QLatin1String("DF"))) {
        result.dropFrame = true;
        rest.remove(QLatin1String("DF"));
    }
    const float rate = leadingNumber<float>(rest);
    // An empty or unreadable text reads as 0 and so ends up as 25 too, as does "23.976". The exact
    // fraction is what lets such a rate through.
    result.rate = rate < 23.977f ? 25.0f : rate;
    return result;
}

std::optional<ZNXMLImportTask::FrameRate> ZNXMLImportTask::frameRateOf(const ZNXMLElement& fps)
{
    if (!fps)
        return std::nullopt;
    // The text is read even when a fraction follows, because the drop-frame flag comes from the
    // text alone and its rate is the fallback.
    FrameRate rate = frameRateFromText(fps.text());
    const QStringList fraction = fps.attribute("exact").value_or(QString()).split(u'/');
    bool numeratorRead = false;
    bool denominatorRead = false;
    // Anything but two whole numbers around one slash leaves a flag false, so "24" or "24.5/1"
    // falls back to the text.
    const qint64 numerator = fraction.size() == 2 ? fraction[0].trimmed().toLongLong(&numeratorRead) : 0;
    const qint64 denominator = fraction.size() == 2 ? fraction[1].trimmed().toLongLong(&denominatorRead) : 0;
    // A zero denominator is kept out of the division. The 0.0 given instead fails the range check
    // below, which leads to the text's rate.
    const double exact =
        numeratorRead && denominatorRead && denominator > 0 ? double(numerator) / double(denominator) : 0.0;
    // Not a rate a picture runs at: the text, as older files are read.
    if (!(exact >= 1.0 && exact <= 1000.0))
        return rate;
    // The menus' own value for a rate they list (23.976, not 23.976025).
    const ZNFramesPerSecondOption option =
        ZNFramesPerSecondOption::fpsOptionWithFrameRate(float(exact), rate.dropFrame);
    rate.rate = option.isCustom() ? float(exact) : option.frameRate();
    return rate;
}

// Logs the message, stores it as the task's error and always returns false, so a caller can end
// with "return fail();". A reason is added after a colon: "Invalid XML File: The file has no root
// element."
bool ZNXMLImportTask::fail(const QString& reason)
{
    QString message = QStringLiteral("Invalid XML File");
    if (!reason.isEmpty())
        message += QStringLiteral(": ") + reason;
    qCWarning(lcScriptFormats).noquote() << message;
    setLastError(ZNError(QStringLiteral("com.oltodigital.zarnel"), kZNInvalidXMLFileCode, message));
    return false;
}

bool ZNXMLImportTask::taskMain()
{
    updateMessage(QStringLiteral("Importing XML File..."));
    QFileInfo info(m_url);
    // An oversized file is refused before it is read. Paths that are not plain files pass on to
    // the read, whose own error is then reported.
    if (info.isFile() && info.size() > kZNXMLImportMaximumBytes)
        return fail();
    // The limit is given again because the file can grow between the check and the read.
    Expected<QByteArray> bytes = readRegularFile(m_url, kZNXMLImportMaximumBytes);
    if (!bytes) {
        setLastError(bytes.error());
        return false;
    }
    // A stateless decoder expects no further input, so a character cut off at the end of the file
    // counts as an error instead of being held back.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(*bytes);
    if (decoder.hasError()) {
        setLastError(ZNError(kZNInvalidXMLFileCode,
                             QStringLiteral("The file “%1” is not UTF-8 text.").arg(m_url.section(u'/', -1))));
        return false;
    }
    // First-generation files carry these references, which the parser refuses.
    text.replace(QLatin1String("&#x0000;"), QLatin1String(" "));
    // The replacement above puts one space where one character stood, so the word locations still
    // fit. Blanks are kept by default for the same reason.
    const ZNXMLDocument document = ZNXMLDocument::parse(text.toUtf8());
    const ZNXMLElement root = document.root();
    // A failed parse gives a null root, so this one test covers every refusal and passes on the
    // parser's message.
    if (!root)
        return fail(document.errorMessage());
    if (root.name() != QLatin1String("znproject") || leadingNumber<int>(root.attribute("version")) <= 0)
        return fail();

    // Positions in these lists are the file's numbers, so entries left from an earlier run would
    // shift every reference.
    m_languages.clear();
    m_characters.clear();
    m_context = childManagedObjectContext();
    m_project = m_context ? ZNProject::projectInManagedObjectContext(m_context) : nullptr;
    if (!m_project)
        return fail();
    if (ZNProjectSetting* setting = m_project->currentSetting())
        setting->setVideoScrollTextAltitudeMode(qint64(1));

    // Languages and characters must be complete before the scenes, which look them up by position
    // and fail or lose their character when the lists are short.
    importFPS(root);
    if (!importLanguages(root))
        return fail();
    updateProgress(0.1);
    if (!importCharacters(root))
        return fail();
    updateProgress(0.3);
    if (!importScenes(root))
        return fail();
    // Called once all scenes are in, when every line of the file exists.
    m_project->updateLineNumbers();
    qCInfo(lcScriptFormats) << "Imported" << m_context->fetch<ZNScene>().size() << "scenes from" << m_url;
    updateProgress(1.0);
    return true;
}

void ZNXMLImportTask::importFPS(const ZNXMLElement& root)
{
    // A missing fps element gives no rate, and the project keeps the one it has.
    const std::optional<FrameRate> rate = frameRateOf(root.firstChild("fps"));
    if (!rate) {
        qCInfo(lcScriptFormats, "No fps information in the XML file");
        return;
    }
    // 59.94 and 60000/1001 name the same frames: the project's value stays then.
    if (ZNImportedFrameRate::adopt(*m_project, rate->rate, rate->dropFrame))
        qCInfo(lcScriptFormats, "Frame rate set to %f (%d)", double(rate->rate), int(rate->dropFrame));
    else
        qCInfo(lcScriptFormats, "Frame rate kept at %f (%d)", double(m_project->masterFrameRate()),
               int(rate->dropFrame));
}

bool ZNXMLImportTask::importLanguages(const ZNXMLElement& root)
{
    const std::vector<QString>& table = ZN1Migrator::ZN1LanguageList();
    ZNLanguage* defaultCandidate = nullptr;
    const std::vector<ZNLanguage*> projectLanguages = ZNLanguage::allProjectLanguagesInContext(m_context);
    for (const ZNXMLElement& element : root.elementsAtPath("languages.language")) {
        // The missing attribute is tested apart from the number, because leadingNumber would give
        // 0 for it and 0 is a valid table position.
        const std::optional<QString> codeText = element.attribute("code");
        const int code = leadingNumber<int>(codeText);
        if (!codeText || code < 0 || code >= int(table.size()))
            continue; // the later languages move up one place
        const QString& languageCode = table[std::size_t(code)];
        // A table code without a known locale ends the whole import, unlike an unusable code
        // number, which only skips its entry.
        if (!availableLocaleIdentifiers().contains(languageCode.toLower())) {
            qCWarning(lcScriptFormats) << "XML import stopped: no locale for" << languageCode;
            return false;
        }
        ZNLanguage* language = nullptr;
        for (ZNLanguage* candidate : projectLanguages)
            if (candidate->code() == languageCode)
                language = candidate;
        // Only a language created by this import can become the default. One the project already
        // had is reused as it stands, even at index 0.
        if (!language) {
            language = ZNLanguage::languageWithCode(languageCode, m_context);
            // An absent index must not pass for 0, so its presence is checked before its value.
            const std::optional<QString> index = element.attribute("index");
            if (index && leadingNumber<int>(index) == 0)
                defaultCandidate = language;
        }
        if (!language)
            return false;
        m_languages.push_back(language);
    }
    if (defaultCandidate)
        ZNLanguage::makeDefault(defaultCandidate);
    return true;
}

bool ZNXMLImportTask::importCharacters(const ZNXMLElement& root)
{
    for (const ZNXMLElement& element : root.elementsAtPath("characters.character")) {
        QString name = element.text();
        if (name.isEmpty())
            name = QStringLiteral("No Name");
        // Blanks are kept by the parser, so line breaks and indentation around a name arrive as
        // part of it.
        name = name.trimmed();
        const int index = leadingNumber<int>(element.attribute("index"));
        // The index may point into the list or just past its end, the range insert allows. Indexes
        // 0, 1, 2 append in turn, a second 0 goes in front of the first, and a 1 as the very first
        // entry is refused.
        if (index < 0 || index > int(m_characters.size())) {
            qCWarning(lcScriptFormats) << "XML import stopped: character index" << index << "beyond"
                                       << m_characters.size();
            return false;
        }
        // A missing or unreadable component counts as 0 and others are held within 0 to 1, as
        // QColor::fromRgbF expects.
        auto unit = [&element](const char* attribute) {
            return std::clamp(leadingNumber<float>(element.attribute(attribute)), 0.0f, 1.0f);
        };
        ZNCharacter* character = ZNCharacter::findOrCreateCharacterWithName(name, m_context);
        if (!character)
            return false;
        character->setColor(QColor::fromRgbF(unit("r"), unit("g"), unit("b"), unit("a")));
        character->setOrder(double(index));
        qCDebug(lcScriptFormats) << "Inserting character" << name;
        // The position decides which character a later number means. Inserting in the middle moves
        // those behind it up by one, so no number may be looked up before this loop ends.
        m_characters.insert(m_characters.begin() + index, character);
    }
    return true;
}

bool ZNXMLImportTask::importScenes(const ZNXMLElement& root)
{
    for (const ZNXMLElement& sceneElement : root.elementsAtPath("scenes.scene")) {
        auto* scene = m_context->insert<ZNScene>();
        scene->setProject(m_project);
        if (const std::optional<QString> name = sceneElement.attribute("name"))
            scene->setScriptText(*name);
        // Without a time element firstChild gives a null element, whose attribute is absent, so
        // the scene starts at 0.
        scene->setStart(leadingNumber<double>(sceneElement.firstChild("time").attribute("start")));

        // Counts the bands in file order, which gives 0, 1, 2 as their order.
        double order = 0.0;
        for (const ZNXMLElement& band : sceneElement.elementsAtPath("bands.band")) {
            const int id = leadingNumber<int>(band.attribute("characterid"));
            // A band has to name a character already read, or the import fails.
            if (id < 0 || id >= int(m_characters.size()))
                return false;
            auto* option = m_context->insert<ZNSceneCharacterOption>();
            option->setScene(scene);
            option->setCharacter(m_characters[std::size_t(id)]);
            option->setAltitude(double(leadingNumber<float>(band.attribute("altitude"))));
            option->setOrder(order++);
        }

        for (const ZNXMLElement& lineElement : sceneElement.elementsAtPath("filmedlines.filmedline")) {
            const ZNXMLElement time = lineElement.firstChild("time");
            const int characterId = leadingNumber<int>(lineElement.firstChild("linecharacter").attribute("id"));
            // A line may go without a character: -1, which the export writes for none, and numbers
            // past the list give null here instead of ending the import.
            ZNCharacter* character = characterId >= 0 && characterId < int(m_characters.size())
                                         ? m_characters[std::size_t(characterId)]
                                         : nullptr;
            // The line is made without spoken lines because importSpokenLines adds those the file
            // holds, one for each spokenline element.
            ZNFilmedLine* line = ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(
                character, scene, leadingNumber<double>(time.attribute("start")), QStringLiteral("New Line"));
            if (!line)
                return false;
            line->setLineNumber(leadingNumber<qint64>(lineElement.attribute("number")));
            if (!importSpokenLines(lineElement, line, leadingNumber<double>(time.attribute("duration"))))
                return false;
        }
    }
    return true;
}

// Adds the spoken lines of one filmed line together with their words. The duration is the filmed
// line's and serves to time the last word. A language number outside the list or a word range
// outside the text returns false.
bool ZNXMLImportTask::importSpokenLines(const ZNXMLElement& lineElement, ZNFilmedLine* line, double duration)
{
    for (const ZNXMLElement& spokenElement : lineElement.elementsAtPath("spokenlines.spokenline")) {
        const int position = leadingNumber<int>(spokenElement.attribute("language"));
        if (position < 0 || position >= int(m_languages.size()))
            return false;
        const QString text = spokenElement.firstChild("text").text();
        ZNSpokenLine* spoken = ZNSpokenLine::spokenLine(text, line, duration, m_languages[std::size_t(position)], false,
                                                        ZNSpokenLine::Words::Later);
        if (!spoken)
            return false;
        spoken->setDone(true);

        const std::vector<ZNXMLElement> wordElements = spokenElement.elementsAtPath("words.word");
        // A word's duration is known only when the next word's offset is read, so the previous
        // word and its offset are carried through the loop.
        ZNWord* previous = nullptr;
        double previousOffset = 0.0;
        for (const ZNXMLElement& wordElement : wordElements) {
            const qint64 location = leadingNumber<qint64>(wordElement.attribute("location"));
            const qint64 length = leadingNumber<qint64>(wordElement.attribute("length"));
            const double offset = leadingNumber<double>(wordElement.attribute("offset"));
            // The range must lie within the text just read. In "Hello you", with 9 characters,
            // location 6 with length 3 ends at 9 and passes, while length 4 is refused.
            if (location < 0 || length < 0 || location + length > text.size())
                return false;
            auto* word = m_context->insert<ZNWord>();
            word->setRange(ZNTextRange{location, length});
            word->setName(text.mid(location, length));
            word->setNormalStart(offset);
            word->setNormalDuration(0.0);
            word->setSpokenLine(spoken);
            // The gap to this word becomes the previous word's duration. The maximum keeps it from
            // going negative when offsets run backwards.
            if (previous)
                previous->setNormalDuration(std::max(offset - previousOffset, 0.0));
            previous = word;
            previousOffset = offset;
        }
        // The last word has no follower and lasts until the end of the line. With a duration of
        // 1.0 and offsets 0 and 0.4, the first word gets 0.4 and the last gets 0.6. A line without
        // words has no previous word and is passed over.
        if (previous && previous->normalDuration().value_or(0.0) == 0.0)
            previous->setNormalDuration(std::max(duration - previousOffset, 0.0));
        // Must follow the loop and the step above, since until then the last word still has a
        // duration of 0.
        spoken->normaliseWordTimeValues();
        spoken->refreshNumberOfWordsLetters();
    }
    return true;
}

} // namespace zn
