#include "Reports/LoopCountLogic/ZNLoopGenerator.h"

#include "Common/Language/ZNLanguageTemplate.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"
#include "Reports/ReportsLog.h"

#include <algorithm>
#include <cmath>

namespace zn {

namespace {

// The loop length in the defaults; the factory value where none is registered (a process that
// did not register the factory table).
double loopLengthIn(const UserDefaults& defaults)
{
    const QVariant value = defaults.objectForKey(QString::fromLatin1(kZNLoopCountDurationKey));
    return value.isValid() ? defaults.doubleForKey(QString::fromLatin1(kZNLoopCountDurationKey)) : 20.0;
}

bool usableLoopLength(double length)
{
    return std::isfinite(length) && length > 0.0;
}

// The language of the code as the project spells it, without making one (the count only reads).
ZNLanguage* findLanguage(const QString& code, ObjectContext* context)
{
    QString underscored = code;
    underscored.replace(u'-', u'_');
    for (const QString& wanted : {code, underscored}) {
        const auto found = context->fetch<ZNLanguage>(
            [&wanted](const ZNLanguage& l) { return l.code() && l.code()->compare(wanted, Qt::CaseInsensitive) == 0; },
            {SortDescriptor::by(ZNLanguage::Code)}, 1);
        if (!found.empty())
            return found.front();
    }
    return nullptr;
}

ZNLineInLoopList sortedByStart(ZNLineInLoopList lines)
{
    std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) {
        return a->startTime != b->startTime ? a->startTime < b->startTime : a->uuid < b->uuid;
    });
    return lines;
}

} // namespace

std::unique_ptr<ObjectContext> ZNLoopGenerator::childContextForCounting(ObjectContext& main)
{
    return main.createChildContext({QStringLiteral("ZNWord")});
}

ZNLoopGenerator::ZNLoopGenerator(UserDefaults* defaults) : m_defaults(defaults ? *defaults : UserDefaults::standard())
{
}

ZNLoopGenerator::~ZNLoopGenerator()
{
    QObject::disconnect(m_observation);
}

bool ZNLoopGenerator::prepare()
{
    m_loopInterval.store(loopLengthIn(m_defaults));
    if (!m_observation)
        m_observation = QObject::connect(&m_defaults, &UserDefaults::valueChanged, [this](const QString& key) {
            if (key == QLatin1String(kZNLoopCountDurationKey))
                syncLoopInterval();
        });
    m_project = nullptr;
    m_completed = false;
    m_scenes.clear();
    m_chosenScenes.clear();
    if (m_context) {
        m_project = ZNProject::projectInManagedObjectContext(m_context);
        m_scenes = scenesFromUUIDs();
        m_language = findLanguage(m_languageCode, m_context);
        if (m_project) {
            const std::vector<ZNScene*> all = m_project->allSortedScenes();
            for (ZNScene* scene : m_scenes) {
                const auto at = std::find(all.begin(), all.end(), scene);
                m_chosenScenes.insert(scene->uuid().value_or(QString()),
                                      {scene, at == all.end() ? 0 : quint64(at - all.begin()) + 1,
                                       scene->reelNumber().value_or(0), scene->scriptText()});
            }
        }
    }
    m_allCollectedLines.clear();
    return m_project && !m_languageCode.isEmpty() && !m_scenes.empty();
}

std::vector<ZNScene*> ZNLoopGenerator::scenesFromUUIDs() const
{
    // One pass over the nodes instead of one fetch per uuid.
    QHash<QString, std::vector<ZNScriptNode*>> byUUID;
    for (ZNScriptNode* node : m_context->fetch<ZNScriptNode>())
        if (node->uuid())
            byUUID[node->uuid()->toLower()].push_back(node);
    std::vector<ZNScene*> scenes;
    for (const QString& uuid : m_sceneUUIDs) {
        const std::vector<ZNScriptNode*> nodes = byUUID.value(uuid.toLower());
        if (nodes.size() != 1) {
            qCInfo(lcReports) << uuid << "is not a unique identifier for the node";
            continue;
        }
        auto* scene = dynamic_cast<ZNScene*>(nodes.front());
        if (!scene) {
            qCInfo(lcReports) << "Not a scene (" << uuid << ")?";
            continue;
        }
        if (std::find(scenes.begin(), scenes.end(), scene) == scenes.end())
            scenes.push_back(scene);
    }
    return scenes;
}

std::unique_ptr<ZNLoopItem> ZNLoopGenerator::makeLoopItem(ZNScene* scene, double start)
{
    auto item = std::make_unique<ZNLoopItem>(this);
    item->setStartTime(start);
    item->sceneUUID = scene->uuid().value_or(QString());
    item->sceneTitle = scene->scriptText();
    item->sceneReel = scene->reelNumber();
    item->prepareForCharacterNames(m_characterNames);
    return item;
}

namespace {

std::vector<ZNScene*> byStart(std::vector<ZNScene*> scenes)
{
    std::stable_sort(scenes.begin(), scenes.end(),
                     [](const ZNScene* a, const ZNScene* b) { return a->startTime() < b->startTime(); });
    return scenes;
}

} // namespace

std::vector<std::unique_ptr<ZNLoopItem>> ZNLoopGenerator::sliceProjectIntoPossibleLoopsStrictWay()
{
    std::vector<std::unique_ptr<ZNLoopItem>> items;
    const double length = loopInterval();
    // A length of 0, below 0 or not a number (the preferences allow them) makes no window.
    if (!usableLoopLength(length))
        return items;
    for (ZNScene* scene : byStart(m_scenes)) {
        const double start = scene->startTime();
        const double windows = std::ceil(scene->duration() / length);
        if (!std::isfinite(windows) || windows < 0.0)
            continue;
        // One more than the duration needs: the last holds lines of the language running past
        // the scene's end (whose end follows the default language).
        for (qint64 i = 0; i <= qint64(windows); ++i)
            items.push_back(makeLoopItem(scene, start + double(i) * length));
    }
    return items;
}

double ZNLoopGenerator::minimumLineStartTimeFromSpokenLines(const std::vector<ZNSpokenLine*>& lines, double time)
{
    double latestEnd = 0.0;
    for (const ZNSpokenLine* line : lines)
        latestEnd = std::max(latestEnd, line->end().value_or(0.0));
    for (const ZNSpokenLine* line : lines)
        if (std::ceil(line->end().value_or(0.0)) > time)
            return std::max(time, std::floor(line->start().value_or(0.0)));
    return latestEnd + 0.001;
}

std::vector<std::unique_ptr<ZNLoopItem>> ZNLoopGenerator::sliceProjectIntoPossibleLoopsAdaptiveWay()
{
    std::vector<std::unique_ptr<ZNLoopItem>> items;
    const double length = loopInterval();
    // Else the cursor would never advance.
    if (!usableLoopLength(length))
        return items;
    for (ZNScene* scene : byStart(m_scenes)) {
        const std::vector<ZNSpokenLine*> lines = scene->sortedSpokenLinesInLanguage(m_language);
        const double end = scene->end();
        double cursor = scene->startTime();
        while (end > cursor) {
            const bool running = std::any_of(lines.begin(), lines.end(), [cursor](const ZNSpokenLine* l) {
                return std::ceil(l->end().value_or(0.0)) > cursor;
            });
            if (!running)
                break; // no line of the language ends after the cursor: no window could hold one
            cursor = minimumLineStartTimeFromSpokenLines(lines, cursor);
            if (end > cursor)
                items.push_back(makeLoopItem(scene, cursor));
            cursor += length;
        }
    }
    return items;
}

std::vector<std::unique_ptr<ZNLoopItem>> ZNLoopGenerator::sliceProjectIntoPossibleLoops()
{
    return m_strict ? sliceProjectIntoPossibleLoopsStrictWay() : sliceProjectIntoPossibleLoopsAdaptiveWay();
}

bool ZNLoopGenerator::startGeneratingLoopCount()
{
    m_possibleLoopItems = sliceProjectIntoPossibleLoops();
    if (m_possibleLoopItems.empty()) {
        qCInfo(lcReports, "Empty Project?");
        return false;
    }
    bool ok = true;
    for (ZNScene* scene : m_project->allSortedScenes()) {
        if (isCancelled() || !ok)
            break;
        ok = collectLinesForScene(scene);
    }
    if (isCancelled()) {
        m_completed = false;
        return false;
    }
    allocatedLoopNumbers();
    m_completed = ok;
    return ok;
}

bool ZNLoopGenerator::collectLinesForScene(ZNScene* scene)
{
    if (isCancelled())
        return false;
    const QString uuid = scene->uuid().value_or(QString());
    const SceneFacts* chosen = chosenScene(uuid);
    const bool inCount = chosen && chosen->scene == scene;
    std::vector<ZNSpokenLine*> spoken;
    for (ZNFilmedLine* line : scene->sortedFilmedLine()) {
        ZNSpokenLine* inLanguage = m_language ? line->spokenLineInLanguage(m_language) : nullptr;
        if (!inLanguage) {
            qCInfo(lcReports) << "No spoken line in" << m_languageCode << "?";
            const QString name =
                m_language ? m_language->name().value_or(QString()) : ZNLanguageTemplate(m_languageCode).name();
            m_lastError = ZNError(QString::fromLatin1(kZNLoopErrorDomain), kZNLoopMissingSpokenLineErrorCode,
                                  QStringLiteral("Missing spoken lines in %1").arg(name));
            return false;
        }
        spoken.push_back(inLanguage);
    }
    // Only the scene's own windows can hold its lines; they lie together, by start.
    std::vector<ZNLoopItem*> windows;
    for (const auto& item : m_possibleLoopItems)
        if (item->sceneUUID == uuid)
            windows.push_back(item.get());
    if (windows.empty())
        return true;
    const double length = loopInterval();
    std::size_t visited = 0;
    for (ZNSpokenLine* line : spoken) {
        if (++visited % 64 == 0 && isCancelled())
            return false;
        const double start = line->start().value_or(0.0), end = line->end().value_or(0.0);
        // The first window that may end after the line's start; one earlier to be safe from rounding.
        auto first = std::upper_bound(windows.begin(), windows.end(), start - length,
                                      [](double t, const ZNLoopItem* w) { return t < w->startTime(); });
        if (first != windows.begin())
            --first;
        const bool counted =
            inCount && line->character() && m_characterNames.contains(line->character()->name().value_or(QString()));
        for (auto it = first; it != windows.end() && (*it)->startTime() < end; ++it) {
            ZNLoopItem* window = *it;
            // Overlap of positive length: a line that only touches a boundary is not in.
            if (!(start < window->endTime() && end > window->startTime()))
                continue;
            window->setEmpty(false);
            if (counted)
                window->addSpokenLine(line);
        }
    }
    return true;
}

const ZNLoopGenerator::SceneFacts* ZNLoopGenerator::chosenScene(const QString& uuid) const
{
    const auto found = m_chosenScenes.constFind(uuid);
    return found == m_chosenScenes.constEnd() ? nullptr : &found.value();
}

ZNScene* ZNLoopGenerator::findSceneWithUUID(const QString& uuid) const
{
    if (!m_project)
        return nullptr;
    for (ZNScene* scene : m_project->allSortedScenes())
        if (scene->uuid() == uuid)
            return scene;
    return nullptr;
}

void ZNLoopGenerator::allocatedLoopNumbers()
{
    quint64 counter = 1;
    std::optional<QString> remembered;
    for (const auto& item : m_possibleLoopItems) {
        if (item->sceneUUID != remembered) {
            remembered = item->sceneUUID;
            const ZNScene* scene = findSceneWithUUID(item->sceneUUID);
            const qint64 startNumber = scene ? scene->loopStartNumber().value_or(0) : 0;
            if (startNumber > 0)
                counter = quint64(startNumber);
        }
        if (item->isEmpty()) {
            item->setLoopNumber(std::nullopt);
            continue;
        }
        item->setLoopNumber(counter++);
    }
}

std::shared_ptr<ZNLineInLoop> ZNLoopGenerator::lineInLoopForSpokenLine(ZNSpokenLine* line)
{
    const QString uuid = line->uuid().value_or(QString());
    if (auto found = m_allCollectedLines.value(uuid); found && !uuid.isEmpty())
        return found;
    auto record = std::make_shared<ZNLineInLoop>();
    if (const ZNCharacter* character = line->character()) {
        record->characterName = character->name().value_or(QString());
        record->characterActor = character->actorName().value_or(QString());
        record->characterDesc = character->characterDesc().value_or(QString());
        record->characterTalent = character->talent().value_or(QString());
        record->characterMiscInfo = character->miscInfo().value_or(QString());
        record->characterGender = character->genderString();
    }
    record->uuid = uuid;
    record->scriptText = line->scriptText();
    record->startTime = line->start().value_or(0.0);
    record->endTime = line->end().value_or(0.0);
    record->startTimeCode = line->startTimeCode();
    record->endTimeCode = line->endTimeCode();
    record->done = line->done().value_or(false);
    const ZNScene* scene = line->scene();
    record->sceneUUID = scene ? scene->uuid().value_or(QString()) : QString();
    record->sceneNumber = sceneNumberWithUUID(record->sceneUUID);
    record->sceneName = sceneNameWithUUID(record->sceneUUID).value_or(QString());
    if (!uuid.isEmpty())
        m_allCollectedLines.insert(uuid, record);
    return record;
}

quint64 ZNLoopGenerator::sceneNumberOfSelectedLine(ZNSpokenLine* line) const
{
    if (!m_completed) {
        qCInfo(lcReports, "Not yet completed");
        return 0;
    }
    if (!line || !line->uuid() || !m_project)
        return 0;
    const std::vector<ZNScene*> all = m_project->allSortedScenes();
    const auto at = std::find(all.begin(), all.end(), line->scene());
    return at == all.end() ? 0 : quint64(at - all.begin()) + 1;
}

std::vector<quint64> ZNLoopGenerator::loopNumbersOfSelectedLine(const ZNSpokenLine* line) const
{
    if (!m_completed) {
        qCInfo(lcReports, "Not yet completed");
        return {};
    }
    if (!line || !line->uuid())
        return {};
    const auto record = m_allCollectedLines.value(*line->uuid());
    if (!record || !record->loopNumbers()) {
        qCInfo(lcReports, "Not yet calculated?");
        return {};
    }
    return {record->loopNumbers()->begin(), record->loopNumbers()->end()};
}

quint64 ZNLoopGenerator::sceneNumberWithUUID(const QString& uuid) const
{
    const SceneFacts* chosen = chosenScene(uuid);
    if (!chosen)
        return 0;
    return m_useReel && chosen->reel != 0 ? quint64(chosen->reel) : chosen->number;
}

std::optional<QString> ZNLoopGenerator::sceneNameWithUUID(const QString& uuid) const
{
    const SceneFacts* chosen = chosenScene(uuid);
    if (!chosen)
        return std::nullopt;
    return m_useReel && chosen->reel != 0 ? QString::number(chosen->reel) : chosen->text;
}

ZNLineInLoopList ZNLoopGenerator::sortedAllLoopLines() const
{
    if (!m_completed) {
        qCInfo(lcReports, "Not yet completed");
        return {};
    }
    return sortedByStart(ZNLineInLoopList(m_allCollectedLines.begin(), m_allCollectedLines.end()));
}

ZNLineInLoopList ZNLoopGenerator::sortedAllCompletedLoopLines() const
{
    ZNLineInLoopList out;
    for (auto& line : sortedAllLoopLines())
        if (line->done)
            out.push_back(line);
    return out;
}

ZNLineInLoopList ZNLoopGenerator::sortedAllNotCompletedLoopLines() const
{
    ZNLineInLoopList out;
    for (auto& line : sortedAllLoopLines())
        if (!line->done)
            out.push_back(line);
    return out;
}

void ZNLoopGenerator::syncLoopInterval()
{
    const double wanted = loopLengthIn(m_defaults);
    const double current = m_loopInterval.load();
    if (wanted != current || std::isnan(wanted) || std::isnan(current)) {
        m_cancelled.store(true);
        m_loopInterval.store(wanted);
    }
}

} // namespace zn
