/*
 * Reads a tab-separated script line by line into the project's object graph. A header sets the
 * languages and the frame rate, a scene line sets the current scene, and a record adds a filmed
 * line to that scene with a spoken line per language. The state between lines is held in members:
 * the languages, the current scene, the frame rate and the time at which a line without its own
 * start would begin. Lines that fit none of the three kinds are passed over. Character order and
 * line numbers are brought up to date once, after the last line.
 */
#include "ScriptFormats/ZNTextImportTask.h"

#include "Common/Language/ZNLanguageTemplate.h"
#include "Common/Timecode/ZNExactFrameRate.h"
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectSetting.h"
#include "Models/ZNScene.h"
#include "Models/ZNSceneCharacterOption.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/RegularFile.h"
#include "ScriptFormats/ScriptFormatsLog.h"
#include "ScriptFormats/ZNImportedFrameRate.h"
#include "ScriptFormats/ZNScriptTextFile.h"

#include <QStringDecoder>

#include <cmath>

namespace zn {

namespace {

const QLatin1String kMagic("%!Zarnel/");
const QLatin1String kSceneMark("***");
// Seconds left between the end of one line and the assumed start of the next.
constexpr double kGapAfterLine = 0.75;
constexpr double kDurationPerCharacter = 0.0016;
constexpr double kMinimumDuration = 0.1;

QString trimmed(const QString& text)
{
    return text.trimmed();
}

} // namespace

bool ZNTextImportTask::isLineHeader(const QString& line)
{
    return line.startsWith(kMagic);
}

bool ZNTextImportTask::isLineSceneHeader(const QString& line)
{
    return !isLineHeader(line) && line.startsWith(kSceneMark);
}

// Three tabs mean at least four fields: name, start, end and the first text. importSpokenLine
// indexes fields 0 to 3 without checking and relies on this test.
bool ZNTextImportTask::isLineSpokenLine(const QString& line)
{
    return !isLineHeader(line) && !isLineSceneHeader(line) && line.count(u'\t') >= 3;
}

double ZNTextImportTask::frameRateFromHeaderField(const QString& field)
{
    // The leading number of the last "/" piece; nothing readable counts as 0, and 0 as 25.
    const QString piece = field.section(u'/', -1);
    // Takes digits and at most one point, so "29.97.1" gives 29.97 and "abc" gives an empty text,
    // which converts to 0.
    qsizetype end = 0;
    while (end < piece.size() && (piece[end].isDigit() || (piece[end] == u'.' && !piece.left(end).contains(u'.'))))
        ++end;
    double rate = piece.left(end).toDouble();
    if (!std::isfinite(rate) || rate <= 0.0)
        rate = 25.0;
    // The header holds the rate truncated to an integer: one below a rate whose 1000/1001 form
    // pictures run at (23, 29, 47, 59) stands for that form, as no picture runs at 59 fps.
    if (rate == std::floor(rate) && !znExactFrameRateOf(rate)) {
        // For 29 this tries 30 * 1000 / 1001, about 29.97, whose nominal rate is 30, so 29 becomes
        // 29.97. A whole rate such as 24 that is exact itself does not get here, and one with no
        // 1001 form above it stays as read.
        const std::optional<ZNExactFrameRate> ntsc = znExactFrameRateOf((rate + 1.0) * 1000.0 / 1001.0);
        if (ntsc && ntsc->denominator == 1001 && double(ntsc->nominal) == rate + 1.0)
            return ZNImportedFrameRate::namedValue(ntsc->framesPerSecond());
    }
    return rate;
}

bool ZNTextImportTask::taskMain()
{
    updateMessage(QStringLiteral("Importing Text File..."));
    Expected<QByteArray> bytes = readRegularFile(m_url, kZNTextImportMaximumBytes);
    if (!bytes) {
        setLastError(bytes.error());
        return false;
    }
    // Stateless makes a character cut off at the end of the file count as an error instead of
    // being held back for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(*bytes);
    if (decoder.hasError()) {
        setLastError(ZNError(kZNTextImportFailedCode,
                             QStringLiteral("The file “%1” is not UTF-8 text.").arg(m_url.section(u'/', -1))));
        return false;
    }

    // The line handlers below use both members without a null check, so they must be set before
    // the first line is read.
    m_context = childManagedObjectContext();
    m_project = m_context ? ZNProject::projectInManagedObjectContext(m_context) : nullptr;
    if (!m_project) {
        setLastError(ZNError(kZNTextImportFailedCode, QStringLiteral("The project could not be read.")));
        return false;
    }
    if (ZNProjectSetting* setting = m_project->currentSetting())
        setting->setVideoScrollTextAltitudeMode(qint64(1));

    const QStringList lines = scriptTextLines(text);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (isLineHeader(line)) {
            if (!importHeaderLine(line))
                return false;
        } else if (isLineSceneHeader(line)) {
            importSceneHeaderLine(line);
        } else if (isLineSpokenLine(line)) {
            // Must come before importSpokenLine, which needs a current scene and takes its text
            // columns from the language list.
            createDefaultSceneAndLanguageIfShould();
            importSpokenLine(line);
        }
        const qsizetype count = i + 1;
        if (count % 25 == 0)
            updateProgress(double(count) / double(lines.size()) * 0.9);
    }
    ZNCharacter::rearrangeAllCharacterOrdersInContext(m_context);
    m_project->updateLineNumbers();
    updateProgress(1.0);
    return true;
}

bool ZNTextImportTask::importHeaderLine(const QString& line)
{
    const QStringList fields = line.split(u'\t');
    // A header without tabs names no language, so the default one of the context takes the first
    // text column.
    if (fields.size() == 1) {
        if (ZNLanguage* language = ZNLanguage::currentDefaultLanguageInContext(m_context))
            m_languages.push_back(language);
    } else {
        bool first = true;
        for (qsizetype i = 1; i < fields.size(); ++i) {
            // The codes are compared in lower case, while the message shows the code as the file
            // has it.
            const QString code = fields[i].toLower();
            if (ZNLanguageTemplate::indexOfPossibleLanguageTemplatesWithLanguageCode(code) < 0) {
                const QString description = QStringLiteral("“%1” is not a language code.").arg(fields[i]);
                qCWarning(lcScriptFormats) << "Text import stopped:" << description;
                setLastError(ZNError(kZNTextImportFailedCode, description));
                return false;
            }
            ZNLanguage* language = ZNLanguage::languageWithCode(code, m_context);
            // The order of this list is the order of the text columns: language n belongs to field
            // 3 + n of a record.
            m_languages.push_back(language);
            if (first)
                ZNLanguage::makeDefault(language);
            first = false;
        }
    }
    // Only stored here; the project takes the rate on when the first record with a start or end
    // time is read.
    m_importFPS = frameRateFromHeaderField(fields.front());
    return true;
}

void ZNTextImportTask::importSceneHeaderLine(const QString& line)
{
    QString rest = line;
    rest.remove(kSceneMark);
    const QStringList fields = rest.split(u'\t');
    auto* scene = m_context->insert<ZNScene>();
    scene->setProject(m_project);
    scene->setName(fields.front());
    double start = 0.0;
    if (fields.size() > 1) {
        start = timeForTimestamp(fields[1]);
        // A time that cannot be read puts the scene where the next line would follow on; a scene
        // line with no time field starts at 0.
        if (std::isnan(start)) {
            qCWarning(lcScriptFormats) << "Unreadable scene start" << fields[1] << "for" << fields.front();
            start = m_possibleNextStartTime;
        }
    }
    scene->setStart(start);
    m_scenes.push_back(scene);
    m_currentScene = scene;
}

void ZNTextImportTask::createDefaultSceneAndLanguageIfShould()
{
    // Covers records that come before any header, and a scene is made only when no scene line has
    // been read.
    if (m_languages.empty()) {
        if (ZNLanguage* language = ZNLanguage::currentDefaultLanguageInContext(m_context))
            m_languages.push_back(language);
        m_importFPS = 25.0;
    }
    if (!m_currentScene) {
        auto* scene = m_context->insert<ZNScene>();
        scene->setProject(m_project);
        scene->setName(QStringLiteral("Default Scene"));
        scene->setStart(0.0);
        m_scenes.push_back(scene);
        m_currentScene = scene;
    }
}

void ZNTextImportTask::addCharacterToScene(ZNCharacter* character)
{
    // Keeps one option per character and scene, however many lines the character has there.
    for (const ZNSceneCharacterOption* option : m_currentScene->characterOption())
        if (option->character() == character)
            return;
    auto* option = m_context->insert<ZNSceneCharacterOption>();
    option->setScene(m_currentScene);
    option->setCharacter(character);
}

void ZNTextImportTask::setUpTimeCodeIfNeeded(const QString& timestamp, bool fromStart)
{
    if (m_firstTimecodeLoaded)
        return;
    // Set before the work, so that just the first time found in a record decides; a semicolon in
    // it, as in "01:00:00;00", means drop frame.
    m_firstTimecodeLoaded = true;
    const bool dropFrame = timestamp.contains(u';');
    qCInfo(lcScriptFormats, fromStart ? "** Set Up TimeCodeOption %f %d" : "* Set Up TimeCodeOption %f %d", m_importFPS,
           int(dropFrame));
    ZNImportedFrameRate::adopt(*m_project, float(m_importFPS), dropFrame);
}

double ZNTextImportTask::timeForTimestamp(const QString& timestamp) const
{
    const Expected<double> time = m_project->timeCodeOption()->timeCodeStringToTimeInterval(trimmed(timestamp));
    // A failed reading and a non-finite value both become NaN, so callers need a single test.
    return time && std::isfinite(*time) ? *time : std::nan("");
}

double ZNTextImportTask::durationForStartTimestamp(const QString& start, const QString& end) const
{
    // A blank time counts as 0, an unreadable one as NaN. NaN survives the subtraction, and the
    // caller's finite test then discards the length.
    auto read = [this](const QString& text) { return trimmed(text).isEmpty() ? 0.0 : timeForTimestamp(text); };
    return double(float(read(end))) - double(float(read(start)));
}

void ZNTextImportTask::importSpokenLine(const QString& line)
{
    const QStringList fields = line.split(u'\t');
    const QString name = trimmed(fields[0]);
    ZNCharacter* character = nullptr;
    // A blank name leaves the character null and adds nothing to the scene; the filmed line is
    // asked for all the same.
    if (!name.isEmpty()) {
        character = ZNCharacter::findOrCreateCharacterWithName(name, m_context);
        addCharacterToScene(character);
    }

    double start = m_possibleNextStartTime;
    if (!trimmed(fields[1]).isEmpty()) {
        setUpTimeCodeIfNeeded(fields[1], true);
        const double read = timeForTimestamp(fields[1]);
        if (std::isnan(read))
            qCWarning(lcScriptFormats) << "Unreadable start" << fields[1] << "; the line follows the previous one";
        else
            start = read;
    }
    const QString firstText = fields[3];
    auto* filmedLine =
        ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(character, m_currentScene, start, firstText);
    if (!filmedLine)
        return;

    // The length when the times give none: 100 characters make 0.16 seconds, and up to 62
    // characters get the minimum of 0.1.
    const double byText = std::max(kDurationPerCharacter * double(firstText.size()), kMinimumDuration);
    double duration = byText;
    if (!trimmed(fields[2]).isEmpty()) {
        setUpTimeCodeIfNeeded(fields[2], false);
        duration = durationForStartTimestamp(fields[1], fields[2]);
        // An unreadable or reversed pair of times gives no length: the text's own is taken.
        if (!std::isfinite(duration) || duration < 0.0) {
            qCWarning(lcScriptFormats) << "Unusable times" << fields[1] << fields[2] << "; the length follows the text";
            duration = byText;
        }
    } else {
        qCWarning(lcScriptFormats, "No End Timecode!");
    }

    // A record with fewer texts than languages gives the remaining languages an empty spoken line;
    // texts beyond the last language are ignored.
    for (std::size_t n = 0; n < m_languages.size(); ++n) {
        const qsizetype index = qsizetype(3 + n);
        const QString text = index < fields.size() ? fields[index] : QString();
        ZNSpokenLine::spokenLine(text, filmedLine, duration, m_languages[n]);
    }
    // A line at 10 seconds lasting 2 lets the next one without a start begin at 12.75.
    m_possibleNextStartTime = std::max(start, start + duration) + kGapAfterLine;
}

} // namespace zn
