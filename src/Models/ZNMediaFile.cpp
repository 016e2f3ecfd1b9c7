/*
 * Finds a project's media file on disk and keeps the facts stored about it. A lookup tries the
 * relative path against the folder of the saved document, then the original path; the calls given
 * a document or folder may also rewrite the stored relative path, while the const ones only read
 * it. mediaAssetURLWithDocument remembers its document, and currentMediaFileURL, with the file
 * name, tooltip and colour built on it, uses that document's folder until it goes away. Timecode
 * text is made on demand from the current rate and flags. After a fetch, missing values and the
 * default waveform are repaired.
 */
#include "Models/ZNMediaFile.h"

#include "Common/Identifiers/NNUUIDv1Generator.h"
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNModelSupport.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectDocument.h"
#include "Models/ZNWaveFormData.h"
#include "Platform/Clock.h"
#include "Platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QVariantList>

#include <algorithm>

namespace zn {

namespace {

// A media file is a file: a folder at the path (what "." or an empty relative path resolves to)
// is not one.
bool isExistingFile(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

QStringList pathComponents(const QString& path)
{
    // Empty parts are dropped, so doubled and trailing slashes do not count, and neither does the
    // leading one: whoever joins the parts again has to put the first slash back.
    return path.split(u'/', Qt::SkipEmptyParts);
}

QString text(const std::optional<QString>& value)
{
    // An absent value becomes a null string, so one isEmpty() test covers both absent and empty.
    return value.value_or(QString());
}

QString localized(const char* source)
{
    return QCoreApplication::translate("ZNMediaFile", source);
}

} // namespace

std::vector<ZNWaveFormData*> ZNMediaFile::waveData() const
{
    return get(WaveData);
}

void ZNMediaFile::addWaveData(ZNWaveFormData* data)
{
    add(WaveData, data);
}

void ZNMediaFile::removeWaveData(ZNWaveFormData* data)
{
    remove(WaveData, data);
}

ZNProject* ZNMediaFile::project() const
{
    return get(Project);
}

void ZNMediaFile::setProject(ZNProject* project)
{
    set(Project, project);
}

ZNMediaFile* ZNMediaFile::usingMediaFileInContext(ObjectContext* context)
{
    if (!context)
        return nullptr;
    // Nothing sorts this fetch: when several files are marked as in use, the first one it returns
    // is taken.
    const auto found =
        context->fetch<ZNMediaFile>([](const ZNMediaFile& m) { return m.inUse().value_or(false); }, {}, 1);
    return found.empty() ? nullptr : found.front();
}

// ------------------------------------------------------------------------------- path strings

QString ZNMediaFile::expandingTildeInPath(const QString& path)
{
    if (path == u"~")
        return QDir::homePath();
    // mid(1) keeps the slash, so "~/a.mov" becomes the home path plus "/a.mov". Another user's
    // home, as in "~other/a.mov", is not expanded and comes back as it was.
    if (path.startsWith(u"~/"))
        return QDir::homePath() + path.mid(1);
    return path;
}

QString ZNMediaFile::abbreviatingWithTildeInPath(const QString& path)
{
    const QString home = QDir::homePath();
    // With the root as home every absolute path would count as being inside it, so nothing is
    // shortened then.
    if (home.isEmpty() || home == u"/")
        return path;
    if (path == home)
        return QStringLiteral("~");
    // The slash is part of the test so that only whole folder names match: with the home
    // "/home/u", "/home/u/a.mov" gives "~/a.mov" but "/home/u2/a.mov" stays as it is.
    if (path.startsWith(home + u'/'))
        return u'~' + path.mid(home.size());
    return path;
}

std::optional<QString> ZNMediaFile::resolvedRelativePath(const QString& relativePath, const QString& folderPath)
{
    // A path from the home folder does not depend on the document's folder, which is ignored here.
    if (relativePath.startsWith(u'~'))
        return expandingTildeInPath(relativePath);
    QStringList components = pathComponents(expandingTildeInPath(folderPath));
    // Without a leading dot the parts are simply put below the folder: a leading slash is lost,
    // and a ".." further inside stays in the result for the file system to resolve.
    if (!relativePath.startsWith(u'.'))
        return u'/' + (components + pathComponents(relativePath)).join(u'/');
    // From the folder "/a/b", "../m/x.mov" first removes "b", then appends "m" and "x.mov", giving
    // "/a/m/x.mov". A part that merely begins with a dot, such as ".cache", is appended like any
    // other name.
    for (const QString& component : pathComponents(relativePath)) {
        if (component == u"..") {
            if (components.isEmpty())
                return std::nullopt; // above the root
            components.removeLast();
        } else if (component != u".") {
            components.append(component);
        }
    }
    return u'/' + components.join(u'/');
}

QString ZNMediaFile::pathRelativeToFolder(const QString& path, const QString& folderPath)
{
    const QStringList file = pathComponents(expandingTildeInPath(path));
    const QStringList folder = pathComponents(expandingTildeInPath(folderPath));
    qsizetype common = 0;
    // Counts the leading folders both paths share, comparing case-sensitively. For the file
    // "/a/b/c.mov" and the folder "/a/d/e" only "a" is shared, so two ".." lead up from "e" and
    // "d", and the result is "../../b/c.mov".
    while (common < file.size() && common < folder.size() && file[common] == folder[common])
        ++common;
    QStringList result;
    for (qsizetype i = common; i < folder.size(); ++i)
        result.append(QStringLiteral(".."));
    result.append(file.mid(common));
    // Empty only when the path is the folder itself.
    return result.isEmpty() ? QStringLiteral(".") : result.join(u'/');
}

// ------------------------------------------------------------------------------- resolution

std::optional<QUrl> ZNMediaFile::mediaAssetURL() const
{
    const QString path = expandingTildeInPath(text(originalPath()));
    if (!path.isEmpty() && isExistingFile(path))
        return QUrl::fromLocalFile(path);
    // Lookups are repeated often, for instance by each tooltip and colour, so the same missing
    // path is logged once until a different one fails.
    if (path != m_missingFilePath) {
        m_missingFilePath = path;
        qCWarning(lcModels, "Failed to find asset at %s", qUtf8Printable(path));
    }
    return std::nullopt;
}

// Works out where the file is without changing anything. newRelativePath has three states: without
// a value the stored path stays; holding an empty optional it is to be cleared; holding text it is
// to be replaced by that text. The caller decides whether to store it.
ZNMediaFile::Resolution ZNMediaFile::resolveAgainstFolder(const QString& folderPath) const
{
    const QString relative = text(relativePath());
    if (!relative.isEmpty()) {
        const std::optional<QString> resolved = resolvedRelativePath(relative, folderPath);
        if (resolved && isExistingFile(*resolved))
            return {QUrl::fromLocalFile(*resolved), {}};
        // std::in_place builds the inner optional as empty; passing std::nullopt alone would leave
        // the outer one empty, which means "no change".
        return {mediaAssetURL(), std::optional<std::optional<QString>>(std::in_place, std::nullopt)}; // stale: cleared
    }
    // No relative path is stored yet, so one is made from the original path, but only when a file
    // is really there. After a stale path was cleared, the next lookup that may write gets here
    // and makes a new one.
    std::optional<QUrl> url = mediaAssetURL();
    if (!url)
        return {std::nullopt, {}};
    const QString made = pathRelativeToFolder(expandingTildeInPath(text(originalPath())), folderPath);
    return {url, std::optional<std::optional<QString>>(std::in_place, made)};
}

std::optional<QUrl> ZNMediaFile::mediaAssetURLWithBaseURL(const QString& folderPath, bool canResetRelativePath)
{
    Resolution r = resolveAgainstFolder(folderPath);
    if (canResetRelativePath && r.newRelativePath) {
        // Bookkeeping of where the file is, not an edit of the user's: no undo step.
        ZNUndoRegistrationPause pause(context());
        setRelativePath(*r.newRelativePath);
    }
    return r.url;
}

std::optional<QString> ZNMediaFile::documentFolder(const ZNProjectDocument* document)
{
    if (!document)
        return std::nullopt;
    const QUrl file = document->fileURL();
    // A relative path needs a lasting folder to start from, so a document that was never saved, is
    // not local or exists only as its autosaved copy gives none, and the lookup falls back to the
    // original path.
    if (file.isEmpty() || !file.isLocalFile() || file == document->autosavedContentsFileURL())
        return std::nullopt;
    return QFileInfo(file.toLocalFile()).absolutePath();
}

std::optional<QUrl> ZNMediaFile::mediaAssetURLWithDocument(ZNProjectDocument* document, bool canResetRelativePath)
{
    // The plain pointer is kept along with the document's lifetime token, since the document may
    // be destroyed first; a null document forgets the earlier one. Read it only through
    // rememberedDocument().
    m_document = document;
    m_documentLifetime = document ? document->lifetime() : std::weak_ptr<void>();
    if (const std::optional<QString> folder = documentFolder(document))
        return mediaAssetURLWithBaseURL(*folder, canResetRelativePath);
    return mediaAssetURL();
}

ZNProjectDocument* ZNMediaFile::rememberedDocument() const
{
    return m_documentLifetime.expired() ? nullptr : m_document;
}

std::optional<QUrl> ZNMediaFile::currentMediaFileURL() const
{
    // Takes just the URL and drops any proposed relative path, so that asking for the location
    // from a const method never edits the object.
    if (const std::optional<QString> folder = documentFolder(rememberedDocument()))
        return resolveAgainstFolder(*folder).url;
    return mediaAssetURL();
}

bool ZNMediaFile::fileExists() const
{
    const std::optional<QUrl> url = currentMediaFileURL();
    return url && isExistingFile(url->toLocalFile());
}

QString ZNMediaFile::filename() const
{
    if (const std::optional<QUrl> url = currentMediaFileURL())
        return abbreviatingWithTildeInPath(url->toLocalFile());
    qCWarning(lcModels, "No file location info exists for %s", qUtf8Printable(text(name())));
    return QStringLiteral("No file location info exists!");
}

QString ZNMediaFile::requiredFileLocationInfo() const
{
    const QString original = text(originalPath());
    const QString fileName = QFileInfo(original).fileName();
    const QString relative = text(relativePath());
    // The arg() taking several strings replaces all markers in one pass, so a "%1" inside a file
    // name or path is left alone. Chained single calls would substitute into it.
    if (!relative.isEmpty())
        return localized("%1 (%2 or %3)").arg(fileName, relative, original);
    return localized("%1 (%2)").arg(fileName, original);
}

QString ZNMediaFile::toolTip() const
{
    // Tested first because filename() answers a fixed text, not an empty one, when the file is
    // missing.
    if (fileExists())
        return filename();
    return localized("Missing %1").arg(requiredFileLocationInfo());
}

QColor ZNMediaFile::color() const
{
    return fileExists() ? znTextColor() : QColor(255, 0, 0);
}

// ------------------------------------------------------------------------------- media facts

QSizeF ZNMediaFile::naturalSize() const
{
    // Both sides pass through float, so the size is rounded to single precision on reading, as in
    // the exported dictionary; the setter stores the full double.
    return QSizeF(double(float(naturalSizeWidth().value_or(0.0))), double(float(naturalSizeHeight().value_or(0.0))));
}

void ZNMediaFile::setNaturalSize(const QSizeF& size)
{
    setNaturalSizeWidth(size.width());
    setNaturalSizeHeight(size.height());
}

QString ZNMediaFile::framerateInfo() const
{
    const float rate = frameRate().value_or(0.0f);
    // Written as a negated comparison so that NaN is answered with "N/A" along with zero and
    // negative rates.
    if (!(rate > 0.0f))
        return QStringLiteral("N/A");
    const ZNFramesPerSecondOption option = ZNFramesPerSecondOption::fpsOptionWithFrameRate(rate, false);
    if (!option.isCustom())
        return option.name();
    // Six decimals are printed for a custom rate: 23.5 reads "23.500000".
    return QString::asprintf("%f", double(rate));
}

// ------------------------------------------------------------------------------- timecode

ZNFramesPerSecondOption ZNMediaFile::currentFrameRateOption() const
{
    return ZNFramesPerSecondOption::fpsOptionWithFrameRate(currentFrameRate().value_or(0.0f),
                                                           dropFrames().value_or(false));
}

void ZNMediaFile::setCurrentFrameRateOption(const std::optional<ZNFramesPerSecondOption>& option)
{
    if (!option) {
        qCWarning(lcModels, "Invalid current frame rate option %s", "(null)");
        return;
    }
    setCurrentFrameRate(option->frameRate());
    setDropFrames(option->dropFrames());
    // The offset's text is derived from the rate and the drop-frame flag, so it changes here
    // although the stored time does not. Announced after both were set, so that readers never see
    // the new rate with the old flag.
    announce(QStringLiteral("startOffsetTimecode"));
}

qint64 ZNMediaFile::selectedCurrentFrameRateOptionIndex() const
{
    const ZNFramesPerSecondOption option = currentFrameRateOption();
    if (option.isCustom())
        return kNotFound;
    const qint64 index = option.standardFPSOptionIndex();
    return index < 0 ? kNotFound : index;
}

void ZNMediaFile::setSelectedCurrentFrameRateOptionIndex(qint64 index)
{
    const auto& options = ZNFramesPerSecondOption::possibleFpsOptions();
    if (options.isEmpty())
        return;
    const bool inRange = index >= 0 && index < options.size();
    // An index outside the list selects the first option instead of being ignored.
    setCurrentFrameRateOption(options.at(inRange ? qsizetype(index) : 0));
}

std::shared_ptr<ZNTimeCodeOption> ZNMediaFile::timeCodeOption() const
{
    // A new object for each call: changing it does not change the media file, and one held for
    // longer does not follow later changes of the rate or flags.
    auto option = std::make_shared<ZNTimeCodeOption>();
    option->setFrameRate(currentFrameRate().value_or(0.0f));
    option->setAsFeetAndFrames(asFeetAndFrames().value_or(false));
    option->setPullDown(pullDown().value_or(false));
    option->setPullUp(pullUp().value_or(false));
    option->setDropFrames(dropFrames().value_or(false));
    return option;
}

QString ZNMediaFile::startOffsetTimecode() const
{
    return timeCodeOption()->timeCodeStringFromTimeInterval(startOffsetTime().value_or(0.0));
}

void ZNMediaFile::setStartOffsetTimecode(const QString& text)
{
    ZNProject* owner = project();
    const Expected<double> time = timeCodeOption()->timeCodeStringToTimeInterval(text);
    // The text is read with the file's own current rate and flags, not the project's. When it
    // cannot be read, the stored offset stays as it was.
    if (time) {
        setStartOffsetTime(*time);
    } else {
        qCWarning(lcModels) << "Media start offset" << text << time.error().message;
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNInvalidTimeCodeFormatInputNotification), owner,
                                                 {{QStringLiteral("message"), time.error().message}});
    }
    // Posted after a refusal too, so that the interface can show the stored offset again in place
    // of the rejected text.
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNRefreshUserInterfaceNotification),
                                             owner ? owner->documentObject() : nullptr, {});
}

// ------------------------------------------------------------------------------- waveforms

std::vector<ZNWaveFormData*> ZNMediaFile::sortedWaveData() const
{
    std::vector<ZNWaveFormData*> waves = waveData();
    // A missing order counts as 0, and the stable sort keeps waves of equal order in the sequence
    // the relation gave them.
    std::stable_sort(waves.begin(), waves.end(), [](const ZNWaveFormData* a, const ZNWaveFormData* b) {
        return a->order().value_or(0.0) < b->order().value_or(0.0);
    });
    return waves;
}

ZNWaveFormData* ZNMediaFile::defaultWaveFormData() const
{
    const std::vector<ZNWaveFormData*> waves = sortedWaveData();
    for (ZNWaveFormData* wave : waves)
        if (wave->isDefault().value_or(false))
            return wave;
    qCWarning(lcModels, "No default waveform ?");
    // Without a marked default the first by order stands in, so null means there are no waveforms
    // at all.
    return waves.empty() ? nullptr : waves.front();
}

ZNWaveFormData* ZNMediaFile::waveFormDataWithPreferredLanguage(const ZNLanguage* language) const
{
    ZNWaveFormData* fallback = nullptr;
    for (ZNWaveFormData* wave : sortedWaveData()) {
        if (language && wave->language() == language)
            return wave;
        // The search goes on after a default, since a later wave may still match the language.
        // Unlike defaultWaveFormData, this answers null when neither a match nor a default exists.
        if (wave->isDefault().value_or(false))
            fallback = wave;
    }
    return fallback;
}

// ------------------------------------------------------------------------------- project data

QVariantMap ZNMediaFile::intermediateDataInDictionary() const
{
    // Absent values are written as 0, false or empty text, so a reader cannot tell them from
    // stored ones. The key "isDefault" carries the in-use flag.
    QVariantMap d;
    d.insert(QStringLiteral("createdAt"), znSecondsSince1970(createdAt()));
    d.insert(QStringLiteral("duration"), duration().value_or(0.0));
    d.insert(QStringLiteral("extendedLanguageTag"), text(extendedLanguageTag()));
    d.insert(QStringLiteral("fps"), double(frameRate().value_or(0.0f)));
    d.insert(QStringLiteral("isDefault"), inUse().value_or(false));
    d.insert(QStringLiteral("languageCode"), text(languageCode()));
    d.insert(QStringLiteral("name"), text(name()));
    d.insert(QStringLiteral("height"), double(float(naturalSizeHeight().value_or(0.0))));
    d.insert(QStringLiteral("width"), double(float(naturalSizeWidth().value_or(0.0))));
    d.insert(QStringLiteral("originalPath"), text(originalPath()));
    d.insert(QStringLiteral("subTypeDesc"), text(subTypeDesc()));
    d.insert(QStringLiteral("totalDuration"), totalDuration().value_or(0.0));
    d.insert(QStringLiteral("modifiedAfterSync"), modifiedAfterSync().value_or(false));
    const std::vector<ZNWaveFormData*> waves = sortedWaveData();
    if (!waves.empty()) {
        QVariantList list;
        for (std::size_t i = 0; i < waves.size(); ++i) {
            QVariantMap wave = waves[i]->intermediateDataInDictionary();
            // Replaces the wave's own order with its position: stored orders 0.5, 2 and 7 are
            // exported as 0, 1 and 2.
            wave.insert(QStringLiteral("order"), qint64(i));
            list.append(wave);
        }
        d.insert(QStringLiteral("waveData"), list);
    }
    return d;
}

// ------------------------------------------------------------------------------- lifecycle

void ZNMediaFile::awakeFromInsert()
{
    setUuid(uuidString());
    setCreatedAt(appClock().currentDateTimeUtc());
    setStartOffsetTime(0.0);
}

void ZNMediaFile::awakeFromFetch()
{
    // The object graph runs this with undo registration off.
    if (!(frameRate().value_or(0.0f) > 0.0f))
        setCurrentFrameRate(25.0f);
    // A missing frame rate has just set the current rate to 25, so this copy runs only with a
    // positive frame rate and cannot store zero.
    if (!(currentFrameRate().value_or(0.0f) > 0.0f))
        setCurrentFrameRate(frameRate());
    if (!startOffsetTime())
        setStartOffsetTime(0.0);
    if (!name()) {
        const QString original = text(originalPath());
        // Only the last suffix is removed: "scene.v2.mov" gives "scene.v2". A name such as ".mov"
        // leaves nothing and becomes "No Name". A stored name that is empty but present is not
        // replaced.
        const QString base = QFileInfo(original).completeBaseName();
        setName(original.isEmpty() || base.isEmpty() ? QStringLiteral("No Name") : base);
    }
    if (!(frameRate().value_or(0.0f) > 0.0f))
        setFrameRate(25.0f);
    if (!project()) {
        qCWarning(lcModels, "No Project With this line?");
        setProject(ZNProject::projectInManagedObjectContext(context()));
    }
    repairDefaultWaveForm();
}

void ZNMediaFile::repairDefaultWaveForm()
{
    const std::vector<ZNWaveFormData*> waves = sortedWaveData();
    const auto defaults = std::count_if(waves.begin(), waves.end(),
                                        [](const ZNWaveFormData* w) { return w->isDefault().value_or(false); });
    // With exactly one default nothing is written, which leaves sound data unchanged on every
    // fetch.
    if (defaults == 1 || waves.empty())
        return;
    // With none or several marked, the first by order becomes the only default, the same wave
    // defaultWaveFormData falls back to when none is marked.
    for (std::size_t i = 0; i < waves.size(); ++i)
        waves[i]->setIsDefault(i == 0);
}

} // namespace zn
