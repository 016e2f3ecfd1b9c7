/*
 * Turns a binary project file into model objects with one cursor that passes through the data in a
 * fixed order: header, languages, characters, then scenes with their lines, spoken texts and
 * words. Each step leaves the cursor where the next begins, so steps cannot change places and
 * fields without a use must still be read. Later records name earlier ones by position, which is
 * why m_languages and m_characterList are filled before the scenes. m_version decides which fields
 * exist. The trailer alone is found from the end of the data. A loader that returns false ends the
 * migration with an error.
 */
#include "Document/ZN1Migrator.h"

#include "BackgroundTask/ZNProgressReporting.h"
#include "Common/MarkDown/ZNStyledText.h"
#include "Document/DocumentLog.h"
#include "Document/ZNScriptFileTypeDetector.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNNoteArchive.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSceneCharacterOption.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNWord.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace zn {

namespace {

// One slot for the default language and one for each of the 15 others a file can list: 1 + 15 =
// 16. The number is part of the record layout, since a filmed line holds a flag for each slot.
constexpr int kLanguageSlots = 16;
constexpr int kOtherLanguageIndices = 15;

ZNError migrationError(const QString& message)
{
    return ZNError(QString::fromLatin1(kZNErrorDomain2), kZN1MigrationErrorCode, message);
}

// Bytes that loadTrailer steps back from the end of the data. From version 7 these are 8 for the
// start offset, 4 for the lock flag, 8 for the frame rate and 3 x 4 for flags, 32 in all. Version
// 6 ends after the lock flag at 12, versions 4 and 5 after the offset at 8. Change it together
// with the reads there.
qsizetype trailerSize(qint64 version)
{
    if (version >= 7)
        return 32;
    if (version == 6)
        return 12;
    if (version >= 4)
        return 8;
    return 0;
}

// Big-endian unless a byte order mark says otherwise; the mark itself is dropped. FF FE 41 00
// gives "A", and so does 00 41 without a mark. Code units are copied as they are, and an odd last
// byte is left out because the size is halved: 5 bytes give 2 units.
QString decodeUTF16(QByteArrayView bytes)
{
    bool bigEndian = true;
    if (bytes.size() >= 2) {
        const auto b0 = quint8(bytes[0]);
        const auto b1 = quint8(bytes[1]);
        if ((b0 == 0xFE && b1 == 0xFF) || (b0 == 0xFF && b1 == 0xFE)) {
            bigEndian = b0 == 0xFE;
            bytes = bytes.sliced(2);
        }
    }
    QString text(bytes.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto* p = reinterpret_cast<const uchar*>(bytes.data() + 2 * i);
        text[i] = QChar(bigEndian ? qFromBigEndian<quint16>(p) : qFromLittleEndian<quint16>(p));
    }
    return text;
}

// Recognition over any source of bytes: the header, then two strings that must end before the
// end of the data.
bool recognise(qint64 size, const std::function<std::optional<quint32>(qint64 offset)>& wordAt)
{
    if (size <= 8)
        return false;
    const std::optional<quint32> version = wordAt(0);
    // Compared as signed, so a word with its top bit set is negative and falls below 1.
    if (!version || qint32(*version) < 1 || qint32(*version) > 8) {
        qCInfo(lcDocument) << "Not an SQLite(ZN2) nor ZN1";
        return false;
    }
    // The strings begin after the version and 4 more bytes, as in loadHeader. Each count is in
    // bytes: a count of 10 at offset 8 moves the cursor to 8 + 4 + 10 = 22. The 64-bit sum keeps a
    // count near the 32-bit limit from wrapping round to a small offset.
    qint64 cursor = 8;
    for (int i = 0; i < 2; ++i) {
        const std::optional<quint32> count = wordAt(cursor);
        if (!count)
            return false;
        cursor += 4 + qint64(*count);
        if (cursor >= size)
            return false;
    }
    return true;
}

} // namespace

// A read cursor over the file's bytes. A read past the end, or a count that cannot fit in what
// is left, marks the cursor failed; every later read then answers zero.
struct ZN1Migrator::Cursor {
    // A view, not a copy: the bytes must stay in place while the cursor reads, so
    // startMigrationProcessWithURL clears m_data only when no more reads follow.
    QByteArrayView data;
    qsizetype offset = 0;
    bool failed = false;

    qsizetype remaining() const { return failed ? 0 : data.size() - offset; }
    // The one place where offset moves. Comparing n with remaining(), instead of adding it to
    // offset, cannot overflow. As failed is never reset, a caller can read a whole record and test
    // once at its end.
    bool take(qsizetype n, const uchar** out)
    {
        if (failed || n < 0 || n > remaining()) {
            failed = true;
            return false;
        }
        *out = reinterpret_cast<const uchar*>(data.data() + offset);
        offset += n;
        return true;
    }
    void skip(qsizetype n)
    {
        const uchar* p = nullptr;
        take(n, &p);
    }
    qint32 int32()
    {
        const uchar* p = nullptr;
        return take(4, &p) ? qFromBigEndian<qint32>(p) : 0;
    }
    bool bool32() { return int32() != 0; }
    float float32()
    {
        // int32 settles the byte order; the bits are then copied, as a pointer cast would break
        // the aliasing rules. The result can be NaN or infinite, so callers have to test for that.
        const quint32 bits = quint32(int32());
        float value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    double float64()
    {
        const uchar* p = nullptr;
        if (!take(8, &p))
            return 0.0;
        const quint64 bits = qFromBigEndian<quint64>(p);
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    // No text for a count of 0.
    std::optional<QString> string()
    {
        // The count is in bytes, not characters. int32 also answers 0 when its read fails, so
        // failed is tested first to tell that case from an empty string, which is no failure.
        const quint32 count = quint32(int32());
        if (failed)
            return std::nullopt;
        if (count == 0) {
            qCDebug(lcDocument) << "ZN1DataFromBuffer Length is zero!";
            return std::nullopt;
        }
        const uchar* p = nullptr;
        if (qint64(count) > qint64(remaining()) || !take(qsizetype(count), &p))
            return std::nullopt;
        return decodeUTF16(QByteArrayView(reinterpret_cast<const char*>(p), qsizetype(count)));
    }
    // A count of records of the given minimum size that can still be in the data; -1 otherwise.
    qint64 count(qsizetype minimumRecordSize)
    {
        // Bounds a loop before it starts: with records of at least 16 bytes, a count of 3 needs 48
        // bytes left. A negative count is taken as no records, as -1 is kept for failure. The
        // product is 64-bit, so a huge count cannot wrap to a small one.
        const qint32 n = int32();
        if (failed)
            return -1;
        if (n <= 0)
            return 0;
        if (qint64(n) * minimumRecordSize > qint64(remaining())) {
            failed = true;
            return -1;
        }
        return n;
    }
};

const std::vector<QString>& ZN1Migrator::ZN1LanguageList()
{
    // Built once, on first use; the initialisation of a local static is thread-safe. Files store
    // positions in this list, so entries must not be sorted, removed or merged, not even "bn",
    // which stands in it twice.
    static const std::vector<QString> codes = [] {
        const char* list[] = {
            "ab", "aa", "af", "ak", "sq", "am", "ar", "hy", "as", "av", "ae", "ay", "az", "bm", "bn", "ba", "eu",
            "be", "bn", "dz", "bh", "bi", "bs", "br", "bg", "my", "km", "ca", "ch", "ce", "ny", "zh", "cu", "cv",
            "kw", "co", "cr", "hr", "cs", "da", "nl", "en", "eo", "et", "ee", "fo", "fa", "fj", "fi", "fr", "fy",
            "ff", "gl", "lg", "ka", "de", "ki", "kl", "gn", "gu", "ha", "he", "hz", "hi", "ho", "hu", "is", "io",
            "ig", "id", "ia", "ie", "iu", "ik", "ga", "it", "ja", "jv", "kn", "kr", "ks", "kk", "kv", "kg", "ko",
            "ku", "ky", "lo", "la", "lv", "ln", "lt", "lu", "lb", "mk", "mg", "ms", "ml", "dv", "mt", "gv", "mi",
            "mr", "mh", "el", "mo", "mn", "na", "nv", "ng", "ne", "nd", "se", "no", "nb", "nn", "oc", "oj", "or",
            "om", "os", "pi", "ps", "pl", "pt", "pa", "qu", "rm", "ro", "rn", "ru", "rw", "sm", "sg", "sa", "sc",
            "gd", "sr", "sh", "sn", "sd", "si", "sk", "sl", "so", "nr", "st", "es", "su", "sw", "ss", "sv", "tl",
            "ty", "tg", "ta", "tt", "te", "th", "bo", "ti", "to", "ts", "tn", "tk", "tr", "tw", "ug", "uk", "ur",
            "uz", "ve", "vi", "vo", "wa", "cy", "wo", "xh", "yi", "yo", "za", "zu", "kj"};
        std::vector<QString> result;
        for (const char* code : list)
            result.push_back(QString::fromLatin1(code));
        return result;
    }();
    return codes;
}

bool ZN1Migrator::isZarnel1ProjectWithData(QByteArrayView data)
{
    // SQLite data is ruled out first, because recognise looks only at a version number and two
    // counts.
    if (data.isNull() || ZNScriptFileTypeDetector::isZarnel2SQLiteProjectWithData(data))
        return false;
    return recognise(data.size(), [data](qint64 offset) -> std::optional<quint32> {
        if (offset < 0 || offset + 4 > data.size())
            return std::nullopt;
        return qFromBigEndian<quint32>(data.data() + offset);
    });
}

bool ZN1Migrator::isZarnel1ProjectWithContentsOfURL(const QString& path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    if (ZNScriptFileTypeDetector::isZarnel2SQLiteProjectWithData(file.peek(16)))
        return false;
    // Each word is fetched with a seek and a four-byte read, so a large file is not loaded whole.
    // A read that comes back short ends the test with false.
    return recognise(file.size(), [&file](qint64 offset) -> std::optional<quint32> {
        if (offset < 0 || !file.seek(offset))
            return std::nullopt;
        const QByteArray word = file.read(4);
        if (word.size() != 4)
            return std::nullopt;
        return qFromBigEndian<quint32>(word.constData());
    });
}

// Keeps word positions rising when they start again within a line. A position that does not pass
// the last result moves the base up to the next whole number, and later positions are added to
// that base. At the end all are divided by base + 1, which brings positions between 0 and 1 back
// to that scale. 0, 0.5, 0, 0.5 becomes 0, 0.5, 1, 1.5 with base 1, then 0, 0.25, 0.5, 0.75.
// Positions that already rise come back unchanged.
std::vector<double> ZN1Migrator::rebasedPositions(const std::vector<double>& positions)
{
    std::vector<double> rebased;
    double base = 0.0;
    for (size_t k = 0; k < positions.size(); ++k) {
        if (k > 0 && rebased.back() >= base + positions[k]) {
            base = std::ceil(rebased.back());
            qCInfo(lcDocument) << "Something wrong in the Zarnel1 project. New base" << base;
        }
        rebased.push_back(positions[k] + base);
    }
    if (base > 0.0) {
        qCInfo(lcDocument) << "The word timing in Zarnel 1 resetted or corrupted?";
        for (double& position : rebased)
            position /= base + 1.0;
    }
    return rebased;
}

ZN1Migrator::ZN1Migrator(ObjectContext* context, ZNProgressReporting* progress)
    : m_context(context), m_progress(progress)
{
}

ZN1Migrator::~ZN1Migrator() = default;

void ZN1Migrator::progress(double fraction)
{
    if (m_progress)
        m_progress->updateProgress(fraction);
}

bool ZN1Migrator::startMigrationProcessWithURL(const QString& path)
{
    if (m_progress) {
        m_progress->updateProgressMessage(QStringLiteral("Migrating %1...").arg(QFileInfo(path).fileName()));
        m_progress->updateProgress(0.0);
    }
    // Drops the file's bytes and the character pointers, which serve only during a run. Objects
    // inserted before the failure stay in the context.
    auto failWith = [this](const char* message) {
        m_lastError = migrationError(QString::fromLatin1(message));
        m_data.clear();
        m_characterList.clear();
        return false;
    };
    QFile file(path);
    m_sourcePath = path;
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return failWith("Failed to open file.");
    m_data = file.readAll();
    if (!isZarnel1ProjectWithData(m_data))
        return failWith("Failed to open file.");
    m_project = ZNProject::projectInManagedObjectContext(m_context);
    progress(0.1);
    Cursor in{m_data};
    loadHeader(in);
    progress(0.2);
    // A movie that is missing or cannot be played only leaves its flag false; it does not stop the
    // migration.
    validateQuickTimeMovie();
    progress(0.3);
    if (!loadLanguages(in))
        return failWith("Failed to load ZN1 languages.");
    progress(0.4);
    if (!loadCharacters(in))
        return failWith("Failed to load ZN1 characters.");
    progress(0.5);
    if (!loadScenes(in))
        return failWith("Failed to load ZN1 scenes.");
    progress(0.9);
    loadTrailer(in);
    m_data.clear();
    m_characterList.clear();
    progress(1.0);
    return true;
}

void ZN1Migrator::loadHeader(Cursor& in)
{
    // The version has to come first, as later reads use it to tell which fields the file holds.
    m_version = in.int32();
    in.skip(4);
    // Only the last extension is cut, so "Reel.one.ext" gives "Reel.one".
    m_projectName = QFileInfo(in.string().value_or(QString())).completeBaseName();
    const QString movie = in.string().value_or(QString());
    m_quicktimeVideoFilePath.clear();
    if (!movie.isEmpty()) {
        // A relative path is taken from the project file's folder, not the working directory:
        // "../video/a.mov" in a project under /work/old becomes /work/video/a.mov after cleaning.
        // A leading "~" is replaced by the home folder of the current user.
        const QDir folder = QFileInfo(m_sourcePath).absoluteDir();
        QString resolved;
        if (movie.startsWith(QLatin1Char('~')))
            resolved = QDir::homePath() + movie.mid(1);
        else if (QDir::isAbsolutePath(movie))
            resolved = movie;
        else
            resolved = folder.filePath(movie);
        // ".." above the root gives no path.
        const QString clean = QDir::cleanPath(resolved);
        if (!clean.startsWith(QLatin1String("/..")))
            m_quicktimeVideoFilePath = clean;
        qCInfo(lcDocument).noquote() << "Fullpath:" << m_quicktimeVideoFilePath;
    }
    // Two more strings stand between the movie path and the languages. Their text is dropped, but
    // reading them brings the cursor to the next field.
    in.string();
    in.string();
}

void ZN1Migrator::validateQuickTimeMovie()
{
    // Reset first, so that a second run cannot keep the answer for an earlier movie. The playable
    // check comes last and is asked only about a file that exists; with no check set, the answer
    // stays false.
    m_quicktimeVideoAvaliable = false;
    if (m_quicktimeVideoFilePath.isEmpty()) {
        qCInfo(lcDocument) << "Path doesn't exist!";
        return;
    }
    if (!QFileInfo(m_quicktimeVideoFilePath).isFile()) {
        qCInfo(lcDocument).noquote() << QStringLiteral("File doesn't exist at %1!").arg(m_quicktimeVideoFilePath);
        return;
    }
    if (!m_isPlayable || !m_isPlayable(m_quicktimeVideoFilePath)) {
        qCInfo(lcDocument).noquote() << QStringLiteral("Asset at %1 can't be playable").arg(m_quicktimeVideoFilePath);
        return;
    }
    m_quicktimeVideoAvaliable = true;
}

bool ZN1Migrator::loadLanguages(Cursor& in)
{
    // The file's languages replace those already in the context. This happens before any index is
    // read, so it also holds when the reads below fail.
    for (ZNLanguage* language : m_context->fetch<ZNLanguage>())
        (void)m_context->deleteObject(language, nullptr);
    // The 15 indices are stored in full ahead of their count, so all are read whatever the count
    // says; the unused ones are ignored.
    const qint32 defaultIndex = in.int32();
    qint32 others[kOtherLanguageIndices];
    for (qint32& index : others)
        index = in.int32();
    const qint32 otherCount = in.int32();
    m_languages.clear();
    if (in.failed)
        return false;
    // A negative count passes with no languages at all, not even the default. The spoken records
    // of the filmed lines are then read and dropped.
    if (otherCount < 0)
        return true;
    if (otherCount > kOtherLanguageIndices)
        return false;
    const auto& table = ZN1LanguageList();
    // -1 stands for the default language, which gets slot 0, while others[i] gets slot i + 1; a
    // count of 2 gives three entries. filmedLineOfScene finds languages by this position, so an
    // index outside the table fails the load: skipping it would shift the slots after it.
    for (qint32 i = -1; i < otherCount; ++i) {
        const qint32 index = i < 0 ? defaultIndex : others[i];
        if (index < 0 || index >= qint32(table.size()))
            return false;
        ZNLanguage* language = ZNLanguage::languageWithCode(table[size_t(index)], m_context);
        if (!language)
            return false;
        language->setIsDefault(i < 0);
        m_languages.push_back(language);
    }
    return true;
}

bool ZN1Migrator::loadCharacters(Cursor& in)
{
    // name count + four components (+ active)
    const qint64 count = in.count(4 + 16);
    if (count < 0)
        return false;
    m_characterList.clear();
    for (qint64 i = 0; i < count; ++i) {
        const QString name = in.string().value_or(QString());
        const float r = in.float32(), g = in.float32(), b = in.float32(), a = in.float32();
        // Files before version 4 have no such flag, and their characters are taken as active.
        const bool active = m_version >= 4 ? in.bool32() : true;
        if (in.failed) {
            qCWarning(lcDocument) << "Load character failed!";
            return false;
        }
        // The name found valid in this context can differ from the one in the file. The character
        // is then created under the new name and the change is logged.
        const QString unique = ZNCharacter::findValidNameWithPrefix(ZNCharacter::refineName(name), m_context);
        if (unique != ZNCharacter::refineName(name))
            qCInfo(lcDocument).noquote() << QStringLiteral("Character Name changed %1 -> %2").arg(name, unique);
        ZNCharacter* character = ZNCharacter::findOrCreateCharacterWithName(unique, m_context);
        if (!character)
            return false;
        character->setActive(active);
        // The file's colour is used only when the character has none from the external colour
        // table. Components that are not finite become 0 and the others are clamped: 1.7 gives 1
        // and -0.2 gives 0.
        if (!character->externalColorTableColor()) {
            auto unit = [](float v) { return std::isfinite(v) ? std::clamp(double(v), 0.0, 1.0) : 0.0; };
            character->setColor(QColor::fromRgbF(float(unit(r)), float(unit(g)), float(unit(b)), float(unit(a))));
        }
        // One entry for each record, in file order, because scenes and lines refer to characters
        // by this position.
        m_characterList.push_back(character);
    }
    return true;
}

std::optional<QByteArray> ZN1Migrator::noteData(Cursor& in)
{
    // Missing and empty text both give no note, rather than an archive without content.
    const std::optional<QString> text = in.string();
    if (!text || text->isEmpty())
        return std::nullopt;
    return ZNNoteArchive::archive(ZNStyledText(*text));
}

bool ZN1Migrator::loadScenes(Cursor& in)
{
    m_lastSceneID = in.int32();
    // The smallest scene: 4 bytes skipped, 8 for the start, 4 for the text count, 4 for the
    // character count, 16 altitudes of 4, and 8 for the line count and the bytes after it, 92 in
    // all. Newer versions only make a scene larger, so this stays a lower bound.
    const qint64 count = in.count(4 + 8 + 4 + 4 + 64 + 8);
    if (count < 0)
        return false;
    for (qint64 i = 0; i < count; ++i) {
        if (!loadScene(in))
            return false;
    }
    // Done once, after all scenes and their lines exist.
    if (m_project)
        m_project->updateLineNumbers();
    return !in.failed;
}

// Reads the scene's own fields in full and checks them before it inserts anything, then takes the
// lines straight from the cursor. The altitude table comes before the character indices in the
// file, although its entries belong to them by position.
bool ZN1Migrator::loadScene(Cursor& in)
{
    in.skip(4);
    const double start = in.float64();
    const std::optional<QString> text = in.string();
    const std::optional<QByteArray> note = m_version >= 6 ? noteData(in) : std::nullopt;
    const qint64 characterCount = in.count(4);
    std::vector<double> altitudes;
    // The table has a fixed size whatever the character count: 128 doubles from version 5, 16
    // integers before. Reading only as many entries as there are characters would leave the cursor
    // short of the indices.
    const int tableSize = m_version >= 5 ? 128 : 16;
    for (int i = 0; i < tableSize; ++i)
        altitudes.push_back(m_version >= 5 ? in.float64() : double(in.int32()));
    std::vector<qint32> indices;
    for (qint64 i = 0; i < characterCount; ++i)
        indices.push_back(in.int32());
    if (in.failed || characterCount < 0 || !std::isfinite(start))
        return false;
    for (qint32 index : indices) {
        if (index < 0 || index >= qint32(m_characterList.size()))
            return false;
    }
    auto* scene = m_context->insert<ZNScene>();
    scene->setStart(start);
    if (text)
        scene->setScriptText(*text);
    scene->setNote(note);
    scene->setProject(m_project);
    // A character whose trimmed name is already in the scene gets no second option. Order and
    // altitude follow the position in the file, so when the third of four is dropped the orders
    // are 0, 1 and 3.
    QSet<QString> seen;
    for (size_t i = 0; i < indices.size(); ++i) {
        ZNCharacter* character = m_characterList[size_t(indices[i])];
        const QString name = character->name().value_or(QString()).trimmed();
        if (seen.contains(name)) {
            qCInfo(lcDocument).noquote()
                << QStringLiteral("Character %1 already in the scene %2?").arg(name, text.value_or(QString()));
            continue;
        }
        seen.insert(name);
        auto* option = m_context->insert<ZNSceneCharacterOption>();
        option->setScene(scene);
        option->setCharacter(character);
        option->setOrder(double(i));
        // A scene can list more characters than the table has entries; the ones beyond it get no
        // altitude here.
        if (i < altitudes.size())
            option->setAltitude(altitudes[i]);
    }
    // The smallest line: 4 bytes skipped, 8 for the offset, 4 for the character index, 8 for the
    // duration and 16 flags of 4, 88 in all.
    const qint64 lines = in.count(4 + 8 + 4 + 8 + kLanguageSlots * 4);
    in.skip(4);
    if (lines < 0 || in.failed)
        return false;
    for (qint64 i = 0; i < lines; ++i) {
        if (!filmedLineOfScene(in, scene, start))
            return false;
    }
    return true;
}

// A line's start is stored relative to its scene: an offset of 2.5 in a scene that starts at 60
// gives 62.5. The duration is passed on to the spoken lines, which are read here slot by slot.
bool ZN1Migrator::filmedLineOfScene(Cursor& in, ZNScene* scene, double sceneStart)
{
    in.skip(4);
    const double offset = in.float64();
    const qint32 characterIndex = in.int32();
    const double duration = in.float64();
    std::optional<QByteArray> note;
    if (m_version >= 6) {
        in.skip(4);
        // The flag is read to keep the cursor in step; it is logged when zero and not stored.
        if (!in.bool32())
            qCDebug(lcDocument) << "ZN1BoolFromBuffer Not completed!";
        note = noteData(in);
    }
    if (in.failed || !std::isfinite(offset) || !std::isfinite(duration))
        return false;
    // Negative indices too: a count check alone would let them through.
    if (characterIndex < 0 || characterIndex >= qint32(m_characterList.size())) {
        qCWarning(lcDocument).noquote()
            << QStringLiteral("Character index out of bounds %1/%2").arg(characterIndex).arg(m_characterList.size());
        return false;
    }
    ZNFilmedLine* line = ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(
        m_characterList[size_t(characterIndex)], scene, sceneStart + offset, QStringLiteral("New Line"));
    if (!line)
        return false;
    line->setNote(note);
    // Each slot is a flag, followed by a spoken record only when the flag is set. All 16 must be
    // visited even when the project has fewer languages, or the next line would be read from the
    // wrong place.
    for (int slot = 0; slot < kLanguageSlots; ++slot) {
        if (!in.bool32())
            continue;
        ZNLanguage* language = slot < int(m_languages.size()) ? m_languages[size_t(slot)] : nullptr;
        if (!language)
            qCInfo(lcDocument) << "Language out of bounds!";
        // A slot beyond the languages still holds its record: read and drop it.
        if (!spokenLineOfFilmedLine(in, language ? line : nullptr, language, duration))
            return false;
    }
    return !in.failed;
}

// Reads the text of one language and its words. With no line the record is still read and checked,
// so a bad word range fails the migration even for a dropped language, but nothing is created.
bool ZN1Migrator::spokenLineOfFilmedLine(Cursor& in, ZNFilmedLine* line, ZNLanguage* language, double duration)
{
    const QString text = in.string().value_or(QString());
    const qint64 count = in.count(16);
    struct WordRecord {
        qint32 location;
        qint32 length;
        double position;
    };
    std::vector<WordRecord> records;
    for (qint64 i = 0; i < count; ++i) {
        // Braces evaluate the three reads from left to right, in file order; arguments in
        // parentheses would leave that order open.
        WordRecord w{in.int32(), in.int32(), in.float64()};
        records.push_back(w);
    }
    in.skip(4);
    if (in.failed || count < 0)
        return false;
    for (const WordRecord& w : records) {
        // The sum is 64-bit because two large 32-bit values could overflow. A word may end exactly
        // where the text ends: 3 + 4 passes for 7 characters.
        if (w.location < 0 || w.length < 0 || qint64(w.location) + w.length > text.size() || !std::isfinite(w.position))
            return false; // a word outside its text
    }
    if (!line)
        return true;
    std::vector<double> positions;
    for (const WordRecord& w : records)
        positions.push_back(w.position);
    const std::vector<double> rebased = rebasedPositions(positions);
    ZNSpokenLine* spoken = ZNSpokenLine::spokenLine(text, line, duration, language, false, ZNSpokenLine::Words::Later);
    if (!spoken)
        return false;
    // Words already on the spoken line give way to those of the file; keeping them would leave two
    // sets over one text.
    for (ZNWord* old : spoken->word())
        (void)m_context->deleteObject(old, nullptr);
    ZNWord* previous = nullptr;
    // Starts and durations are fractions of the line. A word lasts until the next one starts, so
    // its duration is set one turn later, and the last word runs to 1.0: starts of 0, 0.25 and 0.5
    // give durations of 0.25, 0.25 and 0.5.
    for (size_t k = 0; k < records.size(); ++k) {
        auto* word = m_context->insert<ZNWord>();
        word->setRange(ZNTextRange{records[k].location, records[k].length});
        word->setName(
            spoken->wordTextWithString(text.mid(records[k].location, records[k].length), k + 1 == records.size()));
        word->setNormalStart(rebased[k]);
        if (previous) {
            const double gap = rebased[k] - rebased[k - 1];
            // Multiplying by the duration turns the fraction into time: a gap of 0.0005 in a line
            // of 2.0 lasts 0.001, which is under the limit. This only logs; the word is kept.
            if (gap * duration < 0.0016)
                qCInfo(lcDocument) << "Too short time:" << text << rebased[k - 1] << rebased[k];
            previous->setNormalDuration(gap);
        }
        word->setSpokenLine(spoken);
        previous = word;
    }
    if (previous)
        previous->setNormalDuration(1.0 - rebased.back());
    spoken->refreshNumberOfWordsLetters();
    return true;
}

void ZN1Migrator::loadTrailer(Cursor& in)
{
    // Counted back from the end, so the position does not depend on where the scenes stopped. Data
    // shorter than the trailer is read from 0. Versions below 4 have no trailer, and the members
    // keep their values.
    const qsizetype at = m_data.size() - trailerSize(m_version);
    Cursor trailer{m_data, std::max<qsizetype>(at, 0)};
    (void)in;
    if (m_version >= 4)
        m_startTimeOffset = trailer.float64();
    if (m_version >= 6)
        m_linesAreLocked = trailer.bool32();
    if (m_version >= 7) {
        const double rate = trailer.float64();
        m_nintySevenTypeFramerate = trailer.bool32();
        m_dropFrame = trailer.bool32();
        m_feetFrames = trailer.bool32();
        // A rate outside this range, or a trailer cut short, leaves m_framerate as it was, 25 by
        // default; neither fails the migration.
        if (!trailer.failed && std::isfinite(rate) && rate > 0.0 && rate < 1000.0)
            m_framerate = float(rate);
    }
    if (m_project)
        m_project->setTimeCodeOptionWithFramerate(m_framerate, m_dropFrame, m_feetFrames);
}

} // namespace zn
