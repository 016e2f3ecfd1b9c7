/*
 * Keeps the project-wide state of a document: master timing, ordered scenes, lists of filmed
 * lines, character colours and the character filter. Property changes arrive in didChangeValue(),
 * which renews the time code option and notifies listeners; setters that touch several timing
 * values go through changeMasterTiming() so that this happens once. Scene lists are built at each
 * call, while the line lists are cached until setNeedsToReloadFilmedLines() marks them stale. The
 * awake methods fill in defaults and reset the cached state before use, and work that needs the
 * document does nothing or answers a neutral value once it is gone.
 */
#include "Models/ZNProject.h"

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Common/ZNDefaultsKeys.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNDetectionSymbol.h"
#include "Models/ZNExactRateMigration.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNModelSupport.h"
#include "Models/ZNProjectDefault.h"
#include "Models/ZNProjectDocument.h"
#include "Models/ZNProjectSetting.h"
#include "Models/ZNScene.h"
#include "Models/ZNSceneCharacterOption.h"
#include "Models/ZNScriptNode.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNTimelineMarker.h"
#include "Models/ZNWaveFormData.h"
#include "Platform/Clock.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "Platform/RegularFile.h"
#include "Platform/UserDefaults.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace zn {

namespace {

// A colour table lists characters; anything this large is not one.
constexpr qint64 kMaximumColourTableBytes = 16 * 1024 * 1024;

bool sceneBefore(const ZNScene* a, const ZNScene* b)
{
    return znStartThenCreationBefore(a->start(), a->createdAt(), b->start(), b->createdAt());
}

// Only the part after the last dot counts, in any letter case: "Table.TXT" passes, while
// "table.txt.bak" does not.
bool hasTextExtension(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QStringLiteral("txt") || suffix == QStringLiteral("text");
}

// Confirmed paths are compared as plain strings, so storing and checking must both use this form.
// It makes a relative path absolute but does not resolve symbolic links.
QString canonicalTablePath(const QString& path)
{
    return QFileInfo(path).absoluteFilePath();
}

// Lines are made on task threads too.
std::atomic<quint64>& characterFilterRounds()
{
    // One counter for the whole process, built at first use. Projects share it, so two filter
    // changes never get the same round number, even in different projects.
    static std::atomic<quint64> rounds{0};
    return rounds;
}

} // namespace

ZNProject::ZNProject() = default;
ZNProject::~ZNProject() = default;

ZNProjectSetting* ZNProject::setting() const
{
    return get(Setting);
}

void ZNProject::setSetting(ZNProjectSetting* setting)
{
    set(Setting, setting);
}

std::vector<ZNMediaFile*> ZNProject::mediaFile() const
{
    return get(MediaFile);
}

void ZNProject::addMediaFile(ZNMediaFile* file)
{
    add(MediaFile, file);
}

void ZNProject::removeMediaFile(ZNMediaFile* file)
{
    remove(MediaFile, file);
}

std::vector<ZNScriptNode*> ZNProject::scriptNode() const
{
    return get(ScriptNode);
}

void ZNProject::addScriptNode(ZNScriptNode* node)
{
    add(ScriptNode, node);
}

void ZNProject::removeScriptNode(ZNScriptNode* node)
{
    remove(ScriptNode, node);
}

// --------------------------------------------------------------- companions

ZNProject* ZNProject::projectInManagedObjectContext(ObjectContext* context)
{
    const auto found = context ? context->fetch<ZNProject>({}, {}, 1) : std::vector<ZNProject*>();
    if (found.empty()) {
        qCWarning(lcModels, "No Project found!");
        return nullptr;
    }
    return found.front();
}

// Made at the first request and owned by the project, which it is given a pointer to. Later calls
// return the same object.
ZNProjectDefault* ZNProject::projectDefault()
{
    if (!m_projectDefault)
        m_projectDefault = std::make_unique<ZNProjectDefault>(this);
    return m_projectDefault.get();
}

ZNMediaFile* ZNProject::currentMediaFile() const
{
    return ZNMediaFile::usingMediaFileInContext(context());
}

ZNWaveForm* ZNProject::currentWaveFormData() const
{
    // Remote media takes precedence: while the document uses it, its wave form is the answer and
    // the local media file is not looked at.
    if (ZNProjectDocument* document = znDocument(); document && document->usingRemoteMediaFile())
        return document->remoteMediaWaveForm();
    ZNMediaFile* media = currentMediaFile();
    if (!media)
        return nullptr;
    return media->waveFormDataWithPreferredLanguage(ZNLanguage::currentDefaultLanguageInContext(context()));
}

// --------------------------------------------------------------- master timing

std::shared_ptr<ZNTimeCodeOption> ZNProject::timeCodeOption() const
{
    // Rebuilt only when marked stale or not yet made. A rebuild creates a new object, so code
    // still holding the earlier shared pointer keeps the old rate.
    if (!m_timeCodeOptionNeedsReload && m_timeCodeOption)
        return m_timeCodeOption;
    m_timeCodeOptionNeedsReload = false;
    // The project's own pull-up and pull-down are not applied to its option.
    m_timeCodeOption =
        std::make_shared<ZNTimeCodeOption>(masterFrameRate(), masterDropFrames(), masterAsFeetAndFrames());
    return m_timeCodeOption;
}

// The new option is built first, then the scenes are updated, and only then is the option
// announced, so listeners run after the scenes have been told.
void ZNProject::needsToReloadTimeCodeOption()
{
    m_timeCodeOptionNeedsReload = true;
    const auto scenes = allScenes();
    const auto option = timeCodeOption();
    for (ZNScene* scene : scenes)
        scene->forceUpdateTimeCode();
    announceTimeCodeOption(option);
}

// Renews and announces the option as needsToReloadTimeCodeOption() does, but calls
// forceUpdateTimeCode() on no scene.
void ZNProject::reloadTimeCodeOptionLeavingScenes()
{
    m_timeCodeOptionNeedsReload = true;
    announceTimeCodeOption(timeCodeOption());
}

void ZNProject::announceTimeCodeOption(const std::shared_ptr<ZNTimeCodeOption>& option)
{
    // The sender is null, so a listener has to use the "project" entry to tell which project the
    // option belongs to.
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNTimeCodeOptionDidChangeNotification), nullptr,
                                             {{QStringLiteral("project"), objectId().uriRepresentation()},
                                              {QStringLiteral("option"), QVariant::fromValue(option)}});
}

void ZNProject::setTimeCodeOptionWithFramerate(float rate)
{
    changeMasterTiming([&] { setMasterFrameRate(rate); });
}

void ZNProject::setTimeCodeOptionWithFramerate(float rate, bool dropFrame)
{
    changeMasterTiming([&] {
        setMasterFrameRate(rate);
        setMasterDropFrames(dropFrame);
    });
}

void ZNProject::setTimeCodeOptionWithFramerate(float rate, bool dropFrame, bool asFeetAndFrames)
{
    changeMasterTiming([&] {
        setMasterFrameRate(rate);
        setMasterDropFrames(dropFrame);
        setMasterAsFeetAndFrames(asFeetAndFrames);
    });
}

// Listeners of the option rebuild their displays from it: one that came between the old and the
// new values would show a rate nobody chose.
void ZNProject::changeMasterTiming(const std::function<void()>& change)
{
    // A nested call only applies its values. The outermost call sends the one notification after
    // its own change is complete.
    if (m_changingMasterTiming) {
        change();
        return;
    }
    // While this is set, didChangeValue() only marks the option stale. Setting rate and drop
    // frames together thus gives two marks but a single reload and announcement.
    m_changingMasterTiming = true;
    change();
    m_changingMasterTiming = false;
    // Runs after the flag is cleared, and also when the change wrote the values that were already
    // there.
    masterTimingDidChange();
}

// The start offset itself has not moved, but its text depends on the rate. The option is therefore
// reloaded before the text is logged and announced.
void ZNProject::masterTimingDidChange()
{
    needsToReloadTimeCodeOption();
    qCInfo(lcModels).noquote() << QString::asprintf("Master frame rate = %f ", double(masterFrameRate())) +
                                      masterStartOffsetTimecode();
    announce(QStringLiteral("masterStartOffsetTimecode"));
}

// Answers kNotFound for a custom rate, or for one that has no place among the standard options.
qint64 ZNProject::selectedCurrentFrameRateOptionIndex() const
{
    const ZNFramesPerSecondOption option =
        ZNFramesPerSecondOption::fpsOptionWithFrameRate(masterFrameRate(), masterDropFrames());
    const qint64 index = option.isCustom() ? -1 : option.standardFPSOptionIndex();
    return index < 0 ? kNotFound : index;
}

void ZNProject::setSelectedCurrentFrameRateOptionIndex(qint64 index)
{
    const auto& options = ZNFramesPerSecondOption::possibleFpsOptions();
    // An index outside the list, negative ones included, selects the first option instead of being
    // refused.
    const ZNFramesPerSecondOption& option =
        (index >= 0 && index < qint64(options.size())) ? options.at(qsizetype(index)) : options.front();
    changeMasterTiming([&] {
        setMasterDropFrames(option.dropFrames());
        setMasterFrameRate(option.frameRate());
    });
}

ZNFramesPerSecondOption ZNProject::framerateOption() const
{
    const auto option = timeCodeOption();
    return ZNFramesPerSecondOption::fpsOptionWithFrameRate(option->frameRate(), option->dropFrames());
}

QString ZNProject::masterStartOffsetTimecode() const
{
    return timeCodeOption()->timeCodeStringFromTimeInterval(masterStartOffsetTime());
}

// The text is read at the current rate and drop-frame setting. If it cannot be parsed, the stored
// time stays and the parser's message is posted. The refresh goes out in both cases, so a field
// showing rejected text can return to the stored time.
void ZNProject::setMasterStartOffsetTimecode(const QString& text)
{
    const auto parsed = timeCodeOption()->timeCodeStringToTimeInterval(text);
    if (parsed)
        setMasterStartOffsetTime(*parsed);
    else
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNInvalidTimeCodeFormatInputNotification), this,
                                                 {{QStringLiteral("message"), parsed.error().message}});
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNRefreshUserInterfaceNotification),
                                             documentObject());
}

void ZNProject::didChangeValue(const QString& key)
{
    ManagedObject::didChangeValue(key);
    if (key == MasterStartOffsetTime.name()) {
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNMediaFileStartTimeOffsetDidChangeNotification),
                                                 documentObject(),
                                                 {{QStringLiteral("start_time_offset"), masterStartOffsetTime()}});
        // The time code text is computed from the time and has no stored value of its own, so its
        // observers must be told here.
        announce(QStringLiteral("masterStartOffsetTimecode"));
    } else if (key == MasterAsFeetAndFrames.name() || key == MasterDropFrames.name() || key == MasterFrameRate.name()) {
        // A timing property written on its own, outside changeMasterTiming(), takes the other
        // branch and is reported at once.
        if (m_changingMasterTiming)
            m_timeCodeOptionNeedsReload = true; // a reader meanwhile gets the values set so far
        else
            masterTimingDidChange();
    }
}

// --------------------------------------------------------------- scenes and lines

std::vector<ZNScene*> ZNProject::allScenes() const
{
    std::vector<ZNScene*> scenes;
    // Asked by every full refresh: the context's few scenes are looked at, not the project's
    // list of nodes, which holds every line and spoken line too.
    if (ObjectContext* c = context()) {
        // The fetch covers the whole context, so scenes marked deleted and scenes of another
        // project or of none are left out here.
        for (ZNScene* scene : c->fetch<ZNScene>())
            if (!scene->isDeleted() && scene->project() == this)
                scenes.push_back(scene);
        return scenes;
    }
    // Without a context there is nothing to fetch from, so the project's own nodes are searched.
    // The cast relies on isScene() being true only for ZNScene objects.
    for (ZNScriptNode* node : scriptNode())
        if (node && node->isScene())
            scenes.push_back(static_cast<ZNScene*>(node));
    return scenes;
}

std::vector<ZNScene*> ZNProject::allSortedScenes() const
{
    // Each start read once, not at every comparison (the outline sorts the scenes at every
    // rearrangement); creation dates only where starts tie.
    struct Keyed {
        std::optional<double> start;
        ZNScene* scene;
    };
    std::vector<Keyed> keyed;
    for (ZNScene* scene : allScenes())
        keyed.push_back({scene->start(), scene});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        // With different starts the creation dates cannot matter, so none are passed. Starts of
        // 10, 5 and 5 give the two fives first, the earlier created one leading. Scenes equal in
        // both keep the order they were fetched in.
        if (a.start != b.start)
            return znStartThenCreationBefore(a.start, std::nullopt, b.start, std::nullopt);
        return sceneBefore(a.scene, b.scene);
    });
    std::vector<ZNScene*> scenes;
    scenes.reserve(keyed.size());
    for (const Keyed& k : keyed)
        scenes.push_back(k.scene);
    return scenes;
}

// Lines are ordered scene by scene, not across the project: a line of an earlier scene comes
// before those of a later scene even if it starts after them.
std::vector<ZNFilmedLine*> ZNProject::collectSortedFilmedLines(bool filtered) const
{
    std::vector<ZNFilmedLine*> lines;
    for (ZNScene* scene : allSortedScenes())
        for (ZNFilmedLine* line : scene->sortedFilmedLine())
            if (!filtered || line->passesCharacterFilter())
                lines.push_back(line);
    return lines;
}

// Returns a reference to the cached list. The next rebuild replaces its contents, so a caller that
// changes lines or marks the cache stale while looping should take a copy first.
const std::vector<ZNFilmedLine*>& ZNProject::sortedFilmedLinesWithoutFiltering()
{
    if (m_sortedFilmedLinesWithoutFilteringNeedReload) {
        m_sortedFilmedLinesWithoutFiltering = collectSortedFilmedLines(false);
        m_sortedFilmedLinesWithoutFilteringNeedReload = false;
    }
    return m_sortedFilmedLinesWithoutFiltering;
}

// Kept apart from the unfiltered list because it also depends on passesCharacterFilter(). A change
// of the filter has to mark it stale, as setIndexesOfFilteredCharacters() does.
const std::vector<ZNFilmedLine*>& ZNProject::sortedFilmedLines()
{
    if (m_sortedFilmedLinesNeedReload) {
        m_sortedFilmedLines = collectSortedFilmedLines(true);
        m_sortedFilmedLinesNeedReload = false;
    }
    return m_sortedFilmedLines;
}

void ZNProject::reloadFilmedLines()
{
    setNeedsToReloadFilmedLines(true);
}

// Marks both lists at once and builds nothing: each is collected again when next asked for.
// Passing false declares both current without collecting them.
void ZNProject::setNeedsToReloadFilmedLines(bool needs)
{
    m_sortedFilmedLinesNeedReload = needs;
    m_sortedFilmedLinesWithoutFilteringNeedReload = needs;
}

// Works on the unfiltered list, so a line hidden by the character filter is still reported.
std::vector<ZNFilmedLine*> ZNProject::filmedLinesWithoutCharacter()
{
    std::vector<ZNFilmedLine*> out;
    for (ZNFilmedLine* line : sortedFilmedLinesWithoutFiltering())
        if (!line->character())
            out.push_back(line);
    return out;
}

bool ZNProject::containsLinesOfCharacter(const ZNCharacter* character) const
{
    if (!character)
        return false;
    const auto scenes = allScenes();
    return std::any_of(scenes.begin(), scenes.end(),
                       [character](const ZNScene* s) { return s->containsLinesOfCharacter(character); });
}

// --------------------------------------------------------------- time range

double ZNProject::projectStart() const
{
    // The first scene in sorted order gives the start. A project without scenes starts at its
    // master start offset.
    const auto scenes = allSortedScenes();
    return scenes.empty() ? masterStartOffsetTime() : scenes.front()->startTime();
}

double ZNProject::projectEnd() const
{
    // Starting below every possible end lets the first scene always replace it, and leaves an
    // impossible value when there are no scenes.
    double latest = -std::numeric_limits<double>::infinity();
    for (const ZNScene* scene : allScenes())
        latest = std::max(latest, scene->end());
    // Scenes ending at 12 and 30 give 30. With no scenes, or none ending later than 0.001, the end
    // is taken as 10.0.
    return latest > 0.001 ? latest : 10.0;
}

QString ZNProject::projectEndTimeCode() const
{
    return timeCodeOption()->timeCodeStringFromTimeInterval(projectEnd());
}

QString ZNProject::projectDurationTimeCode() const
{
    return timeCodeOption()->timeCodeStringFromTimeInterval(projectDuration());
}

// --------------------------------------------------------------- over all scenes

void ZNProject::reloadCharacters()
{
    for (ZNScene* scene : allScenes())
        scene->reloadCharacters();
}

void ZNProject::rearrangeOrderValues()
{
    for (ZNScene* scene : allScenes())
        scene->rearrangeChildOrderValues();
}

void ZNProject::reloadScriptTexts()
{
    for (ZNScene* scene : allScenes())
        scene->reloadScriptTexts();
}

void ZNProject::refreshIsDone()
{
    for (ZNScene* scene : allScenes())
        scene->refreshIsDone();
}

void ZNProject::refreshLines()
{
    // Changes no data; it only tells observers of each scene to read its displayed children again.
    for (ZNScene* scene : allScenes())
        scene->announce(QStringLiteral("displayChild"));
}

void ZNProject::updateLanguagesWithlanguageList(const std::vector<ZNLanguage*>& languages)
{
    for (ZNScene* scene : allScenes())
        scene->updateLanguagesWithLanguageList(languages);
}

void ZNProject::reloadVisibleText()
{
    // Goes over the unfiltered lines, since a line hidden now would otherwise show its old text
    // once the filter is lifted.
    for (ZNFilmedLine* line : sortedFilmedLinesWithoutFiltering()) {
        line->invalidateVisibleText();
        // The children of a line can be other kinds of node, so only those that really are spoken
        // lines are updated.
        for (ZNScriptNode* node : line->child())
            if (auto* spoken = dynamic_cast<ZNSpokenLine*>(node))
                spoken->updateVisibleText();
    }
}

void ZNProject::updateLineNumbers()
{
    // Numbering runs on from scene to scene: with 3 lines in the first and 2 in the second, the
    // bases are 1 and 4, and the counter ends at 6.
    qint64 counter = 1;
    for (ZNScene* scene : allSortedScenes()) {
        // Set before the scene is asked whether it needs rearranging, because a new base is one
        // reason for it.
        scene->setBaseLineNumber(counter);
        // A scene whose base stayed may still have gained, lost or reordered lines since it was
        // numbered: number it too, and tell its observers only when a number changed.
        if (scene->needsToRearrangeLines())
            scene->rearrangeLines();
        else if (scene->rearrangeLinesWithoutNotify())
            scene->announce(QStringLiteral("displayChild"));
        counter += qint64(scene->count(ZNScriptNode::Child));
    }
}

void ZNProject::shiftAllScenesWithOffset(double offset)
{
    // A shift by nothing leaves no empty group on the undo stack.
    if (offset == 0.0 || !context())
        return;
    // The group makes the whole shift one step to undo. A context may have no undo manager, in
    // which case the shift is made without one.
    UndoManager* undo = context()->undoManager();
    if (undo)
        undo->beginUndoGrouping();
    // The sorted list is a copy made before the loop, so moving the starts does not disturb the
    // order being walked.
    for (ZNScene* scene : allSortedScenes()) {
        scene->setStart(scene->startTime() + offset);
        scene->shiftLinesByTime(offset);
    }
    // Symbols and markers are taken from the whole context, not through the scenes. A missing time
    // counts as 0, so a shift by 5 gives such a symbol a start of 5.
    for (ZNDetectionSymbol* symbol : context()->fetch<ZNDetectionSymbol>())
        symbol->setStart(symbol->start().value_or(0.0) + offset);
    for (ZNTimelineMarker* marker : context()->fetch<ZNTimelineMarker>())
        marker->setTime(marker->time().value_or(0.0) + offset);
    if (undo)
        undo->endUndoGrouping();
}

// --------------------------------------------------------------- the document

ZNProjectDocument* ZNProject::znDocument() const
{
    // The plain pointer is used only while the document's lifetime token exists, so a destroyed
    // document reads as null without having to clear itself here.
    return m_documentLifetime.expired() ? nullptr : m_document;
}

void ZNProject::setZnDocument(ZNProjectDocument* document)
{
    m_document = document;
    // Pointer and token must be set together: with an empty token znDocument() answers null,
    // whatever the pointer holds.
    m_documentLifetime = document ? document->lifetime() : std::weak_ptr<void>();
}

const void* ZNProject::documentObject() const
{
    const ZNProjectDocument* document = znDocument();
    // Used as the sender of notifications. Without a document it is null, so they go out with no
    // sender.
    return document ? document->notificationObject() : nullptr;
}

QVariant ZNProject::configurationForKey(const QString& key) const
{
    const ZNProjectDocument* document = znDocument();
    return document ? document->projectConfigurationForKey(key) : QVariant();
}

void ZNProject::setConfiguration(const QVariant& value, const QString& key)
{
    // Without a document the value is dropped and the caller is not told.
    if (ZNProjectDocument* document = znDocument())
        document->setProjectConfiguration(value, key);
}

std::optional<QString> ZNProject::pinnedCharacterUUID() const
{
    const ZNProjectDocument* document = znDocument();
    return document ? document->pinnedCharacterUUIDIfExists() : std::nullopt;
}

bool ZNProject::isHighPerformanceModeOn() const
{
    const ZNProjectDocument* document = znDocument();
    return document && document->isHighPerformanceModeEnabled();
}

void ZNProject::setHighPerformanceModeOn(bool on)
{
    if (ZNProjectDocument* document = znDocument())
        document->setHighPerformanceModeEnabled(on);
}

void ZNProject::setUsingLiveFeed(bool)
{
    if (ZNProjectDocument* document = znDocument())
        document->setUsingLiveFeed(false);
}

ZNCharacter* ZNProject::MostRecentlyUsedCharacter() const
{
    // The preference is checked on reading as well as on writing. Switching it off hides the
    // remembered character but does not forget it, so switching it on again can bring it back.
    if (!UserDefaults::standard().boolForKey(kZNPrefKeyUseMostRecentlyUsedCharacter))
        return nullptr;
    return m_mostRecentlyUsedCharacter && !m_mostRecentlyUsedCharacter->isDeleted() ? m_mostRecentlyUsedCharacter
                                                                                    : nullptr;
}

void ZNProject::setMostRecentlyUsedCharacter(ZNCharacter* character)
{
    if (UserDefaults::standard().boolForKey(kZNPrefKeyUseMostRecentlyUsedCharacter))
        m_mostRecentlyUsedCharacter = character;
}

QVariantMap ZNProject::intermediateDataInDictionary() const
{
    // Missing values are written as plain defaults such as an empty string, 0 or false. The
    // exceptions are the remote version and the cloud UUID, whose keys are left out.
    QVariantMap out;
    out.insert(QStringLiteral("name"), name().value_or(QString()));
    out.insert(QStringLiteral("start"), masterStartOffsetTime());
    const QString startTimecode = masterStartOffsetTimecode();
    out.insert(QStringLiteral("startTimecode"),
               startTimecode.isEmpty() ? QStringLiteral("00:00:00:00") : startTimecode);
    out.insert(QStringLiteral("duration"), projectDuration());
    out.insert(QStringLiteral("durationTimecode"), projectDurationTimeCode());
    out.insert(QStringLiteral("feetAndFrames"), masterAsFeetAndFrames());
    out.insert(QStringLiteral("dropFrame"), masterDropFrames());
    out.insert(QStringLiteral("fps"), masterFrameRate());
    out.insert(QStringLiteral("pullDown"), pullDown().value_or(false));
    out.insert(QStringLiteral("pullUp"), pullUp().value_or(false));
    out.insert(QStringLiteral("createdBy"), QStringLiteral("Zarnel"));
    // Tells times counted at the exact rate from those of earlier builds (ZNExactRateMigration).
    out.insert(QStringLiteral("version"), ZNExactRateMigration::kFirstExactProjectDataVersion);
    // The clock is read once, so the seconds and the written date describe the same moment.
    const QDateTime now = appClock().currentDateTimeUtc();
    out.insert(QStringLiteral("exportedTime"), znSecondsSince1970(now));
    // The zone is added as fixed text, which is right only because the time is in UTC.
    out.insert(QStringLiteral("exportedAt"),
               now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000"));
    out.insert(QStringLiteral("localVersion"), localVersion().value_or(0));
    out.insert(QStringLiteral("localVersionUpdatedBy"), localVersionUpdatedBy().value_or(QString()));
    out.insert(QStringLiteral("remoteVersionUpdatedBy"), remoteVersionUpdatedBy().value_or(QString()));
    out.insert(QStringLiteral("modifiedAfterSync"), modifiedAfterSync().value_or(false));
    // An absent, zero or negative remote version adds no key, so a reader must not expect one.
    if (const qint64 remote = remoteVersion().value_or(0); remote > 0) {
        qCInfo(lcModels, "Adding remote version %lld (local = %lld, last = %lld)", remote, localVersion().value_or(0),
               lastSynchronisedLocalVersion().value_or(0));
        out.insert(QStringLiteral("remoteVersion"), remote);
    }
    if (const auto cloud = cloudUUID())
        out.insert(QStringLiteral("cloudUuid"), *cloud);
    return out;
}

// --------------------------------------------------------------- character colour table

bool ZNProject::saveCharacterColorTableToFile(const QString& path)
{
    if (!hasTextExtension(path)) {
        qCWarning(lcModels) << "A character colour table must be a text file:" << path;
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the target only in commit(). Each early
    // return below therefore leaves an existing table as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const auto characters = context() ? context()->fetch<ZNCharacter>({}, {SortDescriptor::by(ZNCharacter::Order)})
                                      : std::vector<ZNCharacter*>();
    for (const ZNCharacter* character : characters) {
        const QColor rgb = character->color().toRgb();
        QByteArray line = character->name().value_or(QString()).toUtf8();
        // An opaque red character named GUARD becomes "GUARD 1.000000 0.000000 0.000000 1.000000".
        // The entry pattern in loadCharacterColorTableFromFile() reads this form back, so the two
        // must change together.
        line += QString::asprintf(" %f %f %f %f\n", rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()).toLatin1();
        if (file.write(line) != line.size())
            return false;
    }
    return file.commit();
}

bool ZNProject::loadCharacterColorTableFromFile(const QString& path)
{
    // Only a regular file of reasonable size: the path comes with the project.
    const Expected<QByteArray> bytes = readRegularFile(path, kMaximumColourTableBytes);
    const QString text = bytes ? QString::fromUtf8(*bytes) : QString();
    // Entries are added to those already in the table. A name read again replaces its colour, so
    // the last line for a name wins.
    if (!m_externalColorTable)
        m_externalColorTable.emplace();
    // A Windows line end is split twice and gives an extra empty line, which the entry pattern
    // does not match and the loop skips.
    static const QRegularExpression lineBreak(QStringLiteral("[\\n\\r\\x{000B}\\x{000C}\\x{0085}\\x{2028}\\x{2029}]"));
    // The first group is greedy and the four numbers are tied to the end of the line, so names may
    // contain spaces: "OLD MAN 1 0 0 1" gives the name "OLD MAN".
    static const QRegularExpression entry(QStringLiteral(
        "^(.*) ([-+]?[0-9]*\\.?[0-9]*) ([-+]?[0-9]*\\.?[0-9]*) ([-+]?[0-9]*\\.?[0-9]*) ([-+]?[0-9]*\\.?[0-9]*)$"));
    for (const QString& line : text.split(lineBreak)) {
        const QRegularExpressionMatch m = entry.match(line);
        if (!m.hasMatch())
            continue;
        float components[4];
        for (int i = 0; i < 4; ++i) {
            bool ok = false;
            const float v = m.captured(i + 2).toFloat(&ok);
            // The pattern also lets through texts that are no number, such as "." or nothing at
            // all, and these become 0. Others are limited to 0 to 1, so 1.5 becomes 1, which keeps
            // them in the range fromRgbF() accepts.
            components[i] = ok && std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
        }
        m_externalColorTable->insert(m.captured(1),
                                     QColor::fromRgbF(components[0], components[1], components[2], components[3]));
    }
    return true;
}

bool ZNProject::loadCharacterColorTable()
{
    const ZNProjectSetting* s = currentSetting();
    const QString path = s ? s->externalCharacterColorTablePath().value_or(QString()) : QString();
    if (path.isEmpty())
        return false;
    return loadCharacterColorTableFromFile(path);
}

bool ZNProject::saveCharacterColorTable()
{
    const ZNProjectSetting* s = currentSetting();
    const QString path = s ? s->externalCharacterColorTablePath().value_or(QString()) : QString();
    if (path.isEmpty())
        return false;
    // The path is stored in the project's setting, which can come from elsewhere, so writing also
    // needs a confirmation kept in this machine's defaults. Loading does not ask for it.
    if (!isConfirmedCharacterColorTablePath(path)) {
        qCWarning(lcModels) << "Not writing the character colour table to a path not chosen on this machine:" << path;
        return false;
    }
    return saveCharacterColorTableToFile(path);
}

void ZNProject::confirmCharacterColorTablePath(const QString& path)
{
    UserDefaults& defaults = UserDefaults::standard();
    QStringList paths = defaults.stringListForKey(kZNConfirmedCharacterColorTablePathsKey);
    const QString canonical = canonicalTablePath(path);
    // Each path is stored once, in the same absolute form that
    // isConfirmedCharacterColorTablePath() looks up.
    if (!paths.contains(canonical)) {
        paths << canonical;
        defaults.setObject(kZNConfirmedCharacterColorTablePathsKey, paths);
    }
}

bool ZNProject::isConfirmedCharacterColorTablePath(const QString& path)
{
    // The suffix is checked here too, so a confirmed path without a text extension is still
    // refused.
    return !path.isEmpty() && hasTextExtension(path) &&
           UserDefaults::standard()
               .stringListForKey(kZNConfirmedCharacterColorTablePathsKey)
               .contains(canonicalTablePath(path));
}

void ZNProject::setExternalColor(const QString& name, const QColor& colour)
{
    // The table is created even when the call only removes a name, so afterwards it exists, though
    // perhaps empty.
    if (!m_externalColorTable)
        m_externalColorTable.emplace();
    if (colour.isValid())
        m_externalColorTable->insert(name, colour);
    else
        m_externalColorTable->remove(name);
}

// --------------------------------------------------------------- character filter

std::vector<ZNCharacter*> ZNProject::characters() const
{
    return context() ? context()->fetch<ZNCharacter>() : std::vector<ZNCharacter*>();
}

std::vector<ZNCharacter*> ZNProject::sortedCharactersForFilter() const
{
    // Filter indexes are positions in this list, so code that produces or uses them must take its
    // order from here.
    if (!context())
        return {};
    if (!m_characterFilterSortDescriptors.empty())
        return context()->fetch<ZNCharacter>({}, m_characterFilterSortDescriptors);
    // By order, as a fetch sorted by it would (absent first, ties as fetched), with the typed
    // order read once per character: every filter change asks for this list more than once.
    struct Keyed {
        std::optional<double> order;
        ZNCharacter* character;
    };
    std::vector<Keyed> keyed;
    for (ZNCharacter* c : context()->fetch<ZNCharacter>())
        keyed.push_back({c->order(), c});
    // An empty optional compares below any value: orders 2, none and 1 come out as none, 1, 2.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.order < b.order; });
    std::vector<ZNCharacter*> sorted;
    sorted.reserve(keyed.size());
    for (const Keyed& k : keyed)
        sorted.push_back(k.character);
    return sorted;
}

// Rebuilds the selection from the flags stored on the characters. When none is set the selection
// is absent rather than empty.
void ZNProject::initializeFilteredCharacters()
{
    std::vector<ZNCharacter*> selected;
    for (ZNCharacter* c : sortedCharactersForFilter())
        if (c->isFiltered().value_or(false))
            selected.push_back(c);
    if (selected.empty())
        m_filteredCharacters.reset();
    else
        m_filteredCharacters = std::move(selected);
}

bool ZNProject::isCharacterFilteringActive() const
{
    // An empty selection counts as no filtering, just like an absent one.
    // setIndexesOfFilteredCharacters() stores an empty one when given no usable index.
    return m_filteredCharacters && !m_filteredCharacters->empty();
}

bool ZNProject::isFilteringByCharacter(const ZNCharacter* character) const
{
    if (!m_filteredCharacters || !character)
        return false;
    return std::find(m_filteredCharacters->begin(), m_filteredCharacters->end(), character) !=
           m_filteredCharacters->end();
}

QStringList ZNProject::characterFilterItemsIncludingShowAll(bool showAll) const
{
    QStringList items;
    // While the document closes, the characters are no longer fetched and the list is empty.
    if (m_isDocumentClosing)
        return items;
    // This entry moves the names by one against the filter indexes: the first character is then
    // item 1, but still index 0.
    if (showAll)
        items << QStringLiteral("* Show All");
    for (const ZNCharacter* c : sortedCharactersForFilter())
        items << c->name().value_or(QString());
    return items;
}

std::optional<std::set<qsizetype>> ZNProject::indexesOfFilteredCharacters() const
{
    // No value means the document is closing; an empty set means that no character is selected.
    if (m_isDocumentClosing)
        return std::nullopt;
    std::set<qsizetype> indexes;
    if (m_filteredCharacters) {
        const auto sorted = sortedCharactersForFilter();
        for (const ZNCharacter* c : *m_filteredCharacters) {
            const auto it = std::find(sorted.begin(), sorted.end(), c);
            // A selected character that is no longer in the sorted list is left out instead of
            // giving a wrong position.
            if (it != sorted.end())
                indexes.insert(qsizetype(it - sorted.begin()));
        }
    }
    return indexes;
}

void ZNProject::setIndexesOfFilteredCharacters(const std::optional<std::set<qsizetype>>& indexes)
{
    {
        // A view of the project, not an edit of it: like the lines' own flags, the characters'
        // flags leave the project as saved.
        UnmarkedChanges unmarked(context());
        // Setting the flags is not something the user should be able to undo, so registration is
        // paused until the block ends.
        ZNUndoRegistrationPause pause(context());
        const auto all = characters();
        if (indexes) {
            // The flags of the old selection are cleared before the new ones are set, so a
            // character in both ends up flagged.
            if (m_filteredCharacters)
                for (ZNCharacter* c : *m_filteredCharacters)
                    c->setIsFiltered(false);
            const auto sorted = sortedCharactersForFilter();
            std::vector<ZNCharacter*> selected;
            for (qsizetype i : *indexes) {
                // Indexes outside the list are skipped: 0, 2 and 9 among four characters select
                // the first and the third.
                if (i < 0 || i >= qsizetype(sorted.size()))
                    continue;
                sorted[std::size_t(i)]->setIsFiltered(true);
                selected.push_back(sorted[std::size_t(i)]);
            }
            m_filteredCharacters = std::move(selected);
            for (ZNCharacter* c : all)
                c->announce(QStringLiteral("characterEnabled"));
        } else {
            // No value ends filtering. The flag is cleared on every character, not just on those
            // in the selection, so one left over from elsewhere goes too.
            m_filteredCharacters.reset();
            for (ZNCharacter* c : all) {
                c->setIsFiltered(false);
                c->announce(QStringLiteral("characterEnabled"));
            }
        }
        // A new round makes the results stored on the lines out of date, which
        // storeFilteredInOfLinesForCopy() sees by comparing the two numbers.
        m_characterFilterRound = ++characterFilterRounds();
        // Marked before pending changes are processed, so that an observer asking for the lines
        // during that step gets a list made with the new filter.
        setNeedsToReloadFilmedLines(true);
        if (context())
            context()->processPendingChanges();
    }
    // Posted after the block, when the undo pause and the unmarked changes have ended, so that
    // edits made by a listener are recorded as usual.
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNCharacterFilterChangeNotification),
                                             documentObject());
}

quint64 ZNProject::latestCharacterFilterRound()
{
    // Only the number itself is read and no other data is ordered by it, so relaxed access is
    // enough.
    return characterFilterRounds().load(std::memory_order_relaxed);
}

void ZNProject::storeFilteredInOfLines()
{
    ObjectContext* c = context();
    if (!c)
        return;
    ZNUndoRegistrationPause pause(c);
    for (ZNFilmedLine* line : c->fetch<ZNFilmedLine>())
        line->storeFilteredIn();
    // Remembers which filter the stored results belong to, so that a later copy can skip the walk
    // over the lines.
    m_storedFilterRound = m_characterFilterRound;
}

void ZNProject::storeFilteredInOfLinesForCopy()
{
    // Called before each child copy, but the lines are written only once per filter change.
    if (m_storedFilterRound == m_characterFilterRound)
        return;
    // Storing results for a copy is not an edit, so it must not mark the project as changed.
    // storeFilteredInOfLines() pauses only undo by itself.
    UnmarkedChanges unmarked(context());
    storeFilteredInOfLines();
}

void ZNProject::watchChildCopies()
{
    ObjectContext* c = context();
    if (!c)
        return;
    // Looked up at each copy: the hook outlives no project, but a project can be deleted.
    c->setBeforeChildCopyHook([c] {
        for (ZNProject* p : c->fetch<ZNProject>({}, {}, 1))
            p->storeFilteredInOfLinesForCopy();
    });
}

void ZNProject::updateIndexesOfFilteredCharacters()
{
    // Changes nothing in the filter; it makes observers read the indexes again.
    announce(QStringLiteral("indexesOfFilteredCharacters"));
}

void ZNProject::setCharacterFilterSortDescriptors(std::vector<SortDescriptor> sorts)
{
    // This changes the order behind sortedCharactersForFilter(), so indexes read earlier may point
    // to other characters. Nothing is announced from here.
    m_characterFilterSortDescriptors = std::move(sorts);
}

void ZNProject::setSceneCharacterSortDescriptors(std::vector<SortDescriptor> sorts)
{
    m_sceneCharacterSortDescriptors = std::move(sorts);
}

// --------------------------------------------------------------- lifecycle

void ZNProject::resetInMemoryState()
{
    // Drops what can be computed again and marks it stale. The filter selection and its sort order
    // are left as they are.
    m_timeCodeOption.reset();
    m_timeCodeOptionNeedsReload = true;
    m_sortedFilmedLines.clear();
    m_sortedFilmedLinesWithoutFiltering.clear();
    setNeedsToReloadFilmedLines(true);
    m_isDocumentClosing = false;
    m_sceneCharacterSortDescriptors = {SortDescriptor::by(ZNSceneCharacterOption::Order)};
}

void ZNProject::makeSettingIfMissing()
{
    // An existing setting is never replaced, so calling this again does no harm.
    if (setting() || !context())
        return;
    auto* s = context()->insert<ZNProjectSetting>();
    setSetting(s);
    s->applySettings();
}

void ZNProject::awakeFromInsert()
{
    qCInfo(lcModels, "Awake from insert!");
    setCreatedAt(appClock().currentDateTimeUtc());
    // A new project runs at 25 frames per second without drop frames, counts in time code and
    // starts at 0.
    setPrimitive(MasterFrameRate, std::optional<float>(25.0f));
    setPrimitive(MasterDropFrames, std::optional<bool>(false));
    setPrimitive(MasterAsFeetAndFrames, std::optional<bool>(false));
    setPrimitive(MasterStartOffsetTime, std::optional<double>(0.0));
    // Comes after the values above, so the first time code option is built from them.
    resetInMemoryState();
    makeSettingIfMissing();
    watchChildCopies();
}

void ZNProject::awakeFromFetch()
{
    if (!setting()) {
        makeSettingIfMissing();
    } else {
        const auto speed = setting()->videoScrollTextSpeed();
        // The scroll speed serves as a sign of a damaged setting: missing, not finite, or 0 once
        // its fraction is cut off. A speed of 0.4 makes applySettings() run again, while 1.2 is
        // left alone.
        if (!speed || !std::isfinite(*speed) || std::trunc(*speed) == 0.0) {
            qCWarning(lcModels, "Current setting seems to be corrupted. Reload defaults. Fix");
            setting()->applySettings();
        }
    }
    // From here on only absent values are filled in. A stored value stays, even when it is 0 or
    // false.
    if (!get(MasterFrameRate))
        setPrimitive(MasterFrameRate, std::optional<float>(25.0f));
    if (!get(MasterDropFrames))
        setPrimitive(MasterDropFrames, std::optional<bool>(false));
    if (!get(MasterAsFeetAndFrames))
        setPrimitive(MasterAsFeetAndFrames, std::optional<bool>(false));
    if (!get(MasterStartOffsetTime))
        setPrimitive(MasterStartOffsetTime, std::optional<double>(0.0));
    if (!pullUp())
        setPrimitive(PullUp, std::optional<bool>(false));
    if (!pullDown())
        setPrimitive(PullDown, std::optional<bool>(false));
    resetInMemoryState();
    // The hook is installed for fetched projects as well as new ones, so that copies of either
    // carry current filter results.
    watchChildCopies();
}

void ZNProject::willTurnIntoFault()
{
    // After this znDocument() answers null, and it stays so until setZnDocument() is called again;
    // waking from a fetch does not restore the link.
    m_document = nullptr;
    m_documentLifetime.reset();
    m_timeCodeOption.reset();
    m_timeCodeOptionNeedsReload = true;
    // The cached lists hold plain pointers to lines, so they are emptied here and collected again
    // when next asked for.
    m_sortedFilmedLines.clear();
    m_sortedFilmedLinesWithoutFiltering.clear();
    setNeedsToReloadFilmedLines(true);
}

} // namespace zn
