/*
 * Parses a project-data file, collects the identifying strings of its scenes, lines, media files
 * and languages into sets, and counts how they differ from the same sets taken from the open
 * project. readSnapshot() has to fill m_original before taskMain() runs, because the comparison
 * uses those copied keys and no live objects. Script, media and languages are compared in that
 * order. A failure stops the run, and counts set by an earlier stage stay.
 */
#include "Document/ZNProjectMergeDiffEvaluationTask.h"

#include "Common/Utilities/JsonVariantReader.h"
#include "Document/DocumentLog.h"
#include "Document/detail/DocumentSupport.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNScene.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <QVariantList>
#include <QVariantMap>

namespace zn {

namespace {

// Far beyond any real project; a larger file is refused rather than read into memory.
constexpr qint64 kMergeFileMaximumBytes = qint64(1) << 30;

// A list that is absent counts as empty; one of another type, or holding anything but
// objects, cannot be compared.
std::optional<QVariantList> objectList(const QVariant& value)
{
    if (!value.isValid())
        return QVariantList();
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QVariantList list = value.toList();
    for (const QVariant& entry : list)
        if (entry.typeId() != QMetaType::QVariantMap)
            return std::nullopt;
    return list;
}

// The object must hold a QVariantMap, as the entries checked by objectList() do, because
// constData() is cast without a test here. A key that is absent or holds a number gives no value;
// an empty string still counts as a key.
std::optional<QString> keyText(const QVariant& object, const QString& key)
{
    const QVariant v = static_cast<const QVariantMap*>(object.constData())->value(key);
    return v.typeId() == QMetaType::QString ? std::optional<QString>(v.toString()) : std::nullopt;
}

// Objects for which key gives no value are left out, and objects with equal keys become one entry,
// so the counts are of distinct keys and not of objects.
template <typename T, typename Key> QSet<QString> keysOf(ObjectContext* context, Key key)
{
    QSet<QString> keys;
    for (const T* object : context->fetch<T>())
        if (const std::optional<QString> k = key(*object))
            keys.insert(*k);
    return keys;
}

// Counts the keys of a that b also holds (shared true) or lacks (shared false). With a = {1, 2, 3}
// and b = {2, 3, 4} the results are 2 and 1.
quint64 countOf(const QSet<QString>& a, const QSet<QString>& b, bool shared)
{
    quint64 n = 0;
    for (const QString& k : a)
        n += b.contains(k) == shared ? 1 : 0;
    return n;
}

} // namespace

// Logs each reason but keeps the first error. That lets diffLanguages() report a problem and
// analyse() call this again for the same one without replacing the error.
void ZNProjectMergeDiffEvaluationTask::fail(const QString& log)
{
    qCWarning(lcDocument).noquote() << log;
    if (lastError().isNull())
        setLastError(ZNError(kZNMergeInputErrorCode, detail::localized("Corrupt Input Project Data")));
}

bool ZNProjectMergeDiffEvaluationTask::taskMain()
{
    updateMessage(detail::localized("Validating Data..."));
    updateProgress(0.0);
    auto parsed = JsonVariantReader::readFile(m_mergingFileURL, kMergeFileMaximumBytes);
    updateProgress(0.1);
    if (!parsed) {
        qCWarning(lcDocument).noquote()
            << QStringLiteral("Failed to load JSON dictionary from %1").arg(detail::abbreviateTilde(m_mergingFileURL));
        // The path and the reader's message go into a single arg() call, so a path that happens to
        // contain %2 is not substituted a second time.
        const QString message =
            parsed.error().kind == JsonReadError::Unreadable
                ? detail::localized("Couldn't open file from %1").arg(m_mergingFileURL)
                : detail::localized("%1 is not JSON: %2").arg(m_mergingFileURL, parsed.error().message);
        setLastError(ZNError(kZNMergeInputErrorCode, message));
        return false;
    }
    // The reader leaves out nulls already.
    m_dict = std::move(parsed.value());
    return analyse(m_original);
}

// The braces fill ProjectKeys in the order its fields are declared. All four are sets of strings,
// so a changed order would still compile and compare the wrong things. Each key must also match
// the JSON entry it is compared with: uuid, originalPath or code.
ZNProjectMergeDiffEvaluationTask::ProjectKeys ZNProjectMergeDiffEvaluationTask::keysOfProject(ObjectContext& context)
{
    const auto uuidOf = [](const ZNScriptNode& node) { return node.uuid(); };
    return {keysOf<ZNFilmedLine>(&context, uuidOf), keysOf<ZNScene>(&context, uuidOf),
            keysOf<ZNMediaFile>(&context, [](const ZNMediaFile& m) { return m.originalPath(); }),
            keysOf<ZNLanguage>(&context, [](const ZNLanguage& l) { return l.code(); })};
}

// Copies the keys as plain strings while the main context is at hand, so taskMain() needs no model
// objects.
bool ZNProjectMergeDiffEvaluationTask::readSnapshot(ObjectContext& main)
{
    m_original = keysOfProject(main);
    return true;
}

// Reads the keys afresh from the given context and leaves m_original alone; a null context gives
// false.
bool ZNProjectMergeDiffEvaluationTask::analyse(ObjectContext* context)
{
    return context && analyse(keysOfProject(*context));
}

bool ZNProjectMergeDiffEvaluationTask::analyse(const ProjectKeys& original)
{
    // setDict() accepts any value, so the type is checked before the cast below relies on it.
    if (m_dict.typeId() != QMetaType::QVariantMap) {
        fail(QStringLiteral("The top level of %1 is no object").arg(m_mergingFileURL));
        return false;
    }
    const QVariantMap& top = *static_cast<const QVariantMap*>(m_dict.constData());
    if (!diffScript(original, top.value(QStringLiteral("scenes")))) {
        fail(QStringLiteral("Scene"));
        return false;
    }
    updateProgress(0.8);
    if (!diffMedia(original, top.value(QStringLiteral("mediaFiles")))) {
        fail(QStringLiteral("Media"));
        return false;
    }
    updateProgress(0.9);
    diffLanguages(original, top.value(QStringLiteral("languages")));
    // diffLanguages() has no result and reports through lastError(), so the error must still be
    // null when it is called for the comparison to succeed.
    if (!lastError().isNull()) {
        fail(QStringLiteral("Languages"));
        return false;
    }
    updateProgress(1.0);
    // A cancelled run returns false without setting an input error, although the counts are filled
    // in by now.
    return !cancelled();
}

// Goes on after a bad scene or line so that later lines without a uuid are still logged, then
// fails as a whole before any count is set. Lines of all scenes go into one set, so a line that
// moved to another scene counts as shared.
bool ZNProjectMergeDiffEvaluationTask::diffScript(const ProjectKeys& original, const QVariant& value)
{
    const std::optional<QVariantList> scenes = objectList(value);
    if (!scenes)
        return false;
    const QString uuidKey = QStringLiteral("uuid");
    const QString childrenKey = QStringLiteral("children");
    const QSet<QString>& originalLines = original.lines;
    const QSet<QString>& originalScenes = original.scenes;
    QSet<QString> mergingLines;
    QSet<QString> mergingScenes;
    bool ok = true;
    const qint64 count = scenes->size();
    for (qint64 i = 0; i < count; ++i) {
        const QVariant& scene = scenes->at(i);
        if (const auto uuid = keyText(scene, uuidKey))
            mergingScenes.insert(*uuid);
        else
            ok = false;
        // A scene without children adds no lines; children of the wrong type fail the comparison.
        const std::optional<QVariantList> lines =
            objectList(static_cast<const QVariantMap*>(scene.constData())->value(childrenKey));
        if (!lines) {
            ok = false;
            continue;
        }
        for (const QVariant& line : *lines) {
            if (const auto uuid = keyText(line, uuidKey)) {
                mergingLines.insert(*uuid);
            } else {
                qCWarning(lcDocument) << "No uuid in" << line.toMap();
                ok = false;
            }
        }
        updateProgressWithItemIndexReportInterval(i, count, 0.7, 0.1, 20);
    }
    if (!ok)
        return false;
    updateProgress(0.7);
    // For file lines {A, B, C} and project lines {B, C, D, E} this gives 1 added, 2 shared and 2
    // missing.
    m_addedLines = countOf(mergingLines, originalLines, false);
    m_sharedLines = countOf(mergingLines, originalLines, true);
    m_missingLines = countOf(originalLines, mergingLines, false);
    m_addedScenes = countOf(mergingScenes, originalScenes, false);
    m_missingScenes = countOf(originalScenes, mergingScenes, false);
    return true;
}

// Unlike diffScript(), this stops at the first entry without a path. Files are matched by the text
// of originalPath alone, so the same media under a new path counts as one added and one missing.
bool ZNProjectMergeDiffEvaluationTask::diffMedia(const ProjectKeys& original, const QVariant& value)
{
    const std::optional<QVariantList> mediaFiles = objectList(value);
    if (!mediaFiles)
        return false;
    QSet<QString> merging;
    for (const QVariant& media : *mediaFiles) {
        const auto path = keyText(media, QStringLiteral("originalPath"));
        if (!path)
            return false;
        merging.insert(*path);
    }
    m_addedMediaFiles = countOf(merging, original.mediaFiles, false);
    m_missingMediaFiles = countOf(original.mediaFiles, merging, false);
    return true;
}

// When the file has no languages list at all, it is taken as empty and every language of the
// project counts as missing.
void ZNProjectMergeDiffEvaluationTask::diffLanguages(const ProjectKeys& original, const QVariant& value)
{
    const std::optional<QVariantList> languages = objectList(value);
    if (!languages) {
        fail(QStringLiteral("Languages are no list of objects"));
        return;
    }
    QSet<QString> merging;
    // A language without a code is simply left out.
    for (const QVariant& language : *languages)
        if (const auto code = keyText(language, QStringLiteral("code")))
            merging.insert(*code);
    m_addedLanguages = countOf(merging, original.languages, false);
    m_missingLanguages = countOf(original.languages, merging, false);
}

} // namespace zn
