#include "Reports/LoopCountLogic/ZNLoopGenerator.h"

#include "Common/Language/ZNLanguageTemplate.h"
#include "Common/Timecode/ZNTimeCodeOption.h"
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
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <unordered_map>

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

// Letter case left out, as the uuids are compared, without lowering every node's uuid.
char32_t foldedUnit(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return u >= u'A' && u <= u'Z' ? char32_t(u + 32) : char32_t(u);
    return QChar::toLower(char32_t(u));
}

// Every unit folded as foldedUnit folds it, four to a mix; four ASCII units at once (scanning
// every node's uuid is most of what finding the scenes costs). Units equal when folded hash alike.
struct FoldedHash {
    static std::uint64_t foldedFour(const QChar* at)
    {
        std::uint64_t four;
        std::memcpy(&four, at, sizeof four);
        if ((four & 0xFF80FF80FF80FF80ull) == 0) {
            // Bit 7 of a lane: at or above 'A', above 'Z'; no lane carries into the next.
            const std::uint64_t upper =
                (four + 0x003F003F003F003Full) & ~(four + 0x0025002500250025ull) & 0x0080008000800080ull;
            return four | (upper >> 2);
        }
        std::uint64_t packed = 0;
        for (int i = 3; i >= 0; --i)
            packed = (packed << 16) | (foldedUnit(at[i]) & 0xFFFFu);
        return packed;
    }
    std::size_t operator()(QStringView text) const
    {
        std::uint64_t h = std::uint64_t(text.size());
        const QChar* at = text.data();
        qsizetype left = text.size();
        for (; left >= 4; left -= 4, at += 4) {
            h = (h ^ foldedFour(at)) * 0x9E3779B97F4A7C15ull;
            h ^= h >> 29;
        }
        std::uint64_t packed = 0;
        for (qsizetype i = left - 1; i >= 0; --i)
            packed = (packed << 16) | (foldedUnit(at[i]) & 0xFFFFu);
        h = (h ^ packed) * 0x9E3779B97F4A7C15ull;
        return std::size_t(h ^ (h >> 32));
    }
};

// A text's key of kUUIDKeyBits bits: the folded units 12 to 19 mixed, or the first four of a text
// under 20 units; none under four. Texts equal when folded have the same key. The project's
// time-ordered uuids share their first and last parts (one process, one clock sequence and node)
// and differ first around the middle.
constexpr int kUUIDKeyBits = 16;
std::optional<std::uint32_t> uuidKey(QStringView text)
{
    if (text.size() < 4)
        return std::nullopt;
    std::uint64_t mixed = FoldedHash::foldedFour(text.data() + (text.size() >= 20 ? 12 : 0));
    if (text.size() >= 20)
        mixed = (mixed * 0x9E3779B97F4A7C15ull) ^ FoldedHash::foldedFour(text.data() + 16);
    return std::uint32_t((mixed * 0x9E3779B97F4A7C15ull) >> (64 - kUUIDKeyBits));
}

struct FoldedEqual {
    bool operator()(QStringView a, QStringView b) const
    {
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (foldedUnit(a[i]) != foldedUnit(b[i]))
                return false;
        return true;
    }
};

bool startsBefore(const std::shared_ptr<ZNLineInLoop>& a, const std::shared_ptr<ZNLineInLoop>& b)
{
    return a->startTime != b->startTime ? a->startTime < b->startTime : a->uuid < b->uuid;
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
    m_lastError = ZNError();
    std::vector<ZNScene*> all;
    if (m_context) {
        m_project = ZNProject::projectInManagedObjectContext(m_context);
        m_scenes = scenesFromUUIDs();
        m_language = findLanguage(m_languageCode, m_context);
        if (m_project) {
            all = m_project->allSortedScenes();
            for (ZNScene* scene : m_scenes) {
                const auto at = std::find(all.begin(), all.end(), scene);
                m_chosenScenes.insert(scene->uuid().value_or(QString()),
                                      {scene, at == all.end() ? 0 : quint64(at - all.begin()) + 1,
                                       scene->reelNumber().value_or(0), scene->scriptText(),
                                       scene->loopStartNumber().value_or(0)});
            }
        }
    }
    clearRecords();
    // What is missing, for the one who asked for the count.
    const char* missing = nullptr;
    if (m_scenes.empty())
        missing = all.empty()              ? "The project has no scenes to count the loops of."
                  : m_sceneUUIDs.isEmpty() ? "No scene is chosen: choose the scenes to count the loops of."
                                           : "None of the chosen scenes is in the project any more.";
    else if (!m_project)
        missing = "There is no project to count the loops of.";
    else if (m_languageCode.isEmpty())
        missing = "No language is chosen: choose the language to count.";
    if (missing)
        m_lastError = ZNError(QString::fromLatin1(kZNLoopErrorDomain), kZNLoopNothingToCountErrorCode,
                              QString::fromLatin1(missing));
    return !missing;
}

std::vector<ZNScene*> ZNLoopGenerator::scenesFromUUIDs() const
{
    // One pass over the nodes instead of one fetch per uuid, looking up only the wanted ones.
    struct Found {
        int count = 0;
        ZNScriptNode* node = nullptr;
    };
    std::unordered_map<QStringView, Found, FoldedHash, FoldedEqual> wanted;
    // The wanted uuids' keys: most nodes are told apart by eight units of their uuid, without
    // hashing the whole text.
    std::vector<std::uint64_t> keys(std::size_t(1) << (kUUIDKeyBits - 6));
    bool shortWanted = false; // under four units: no key
    for (const QString& uuid : m_sceneUUIDs) {
        wanted.try_emplace(uuid);
        if (const std::optional<std::uint32_t> key = uuidKey(uuid))
            keys[*key >> 6] |= std::uint64_t(1) << (*key & 63);
        else
            shortWanted = true;
    }
    const auto mayBeWanted = [&](QStringView text) {
        const std::optional<std::uint32_t> key = uuidKey(text);
        return key ? (keys[*key >> 6] >> (*key & 63) & 1) != 0 : shortWanted;
    };
    // The uuids as stored, without a copy, read a few nodes ahead of their look-up, their texts
    // fetched meanwhile: the texts lie all over the heap and reading them one after the other
    // waits on memory at each.
    const std::vector<ZNScriptNode*> nodes = m_context->fetch<ZNScriptNode>();
    constexpr std::size_t kAhead = 16; // a power of two
    std::array<std::optional<QStringView>, kAhead> ahead; // node i's at i % kAhead
    std::deque<QString> converted; // the uuids not stored as text
    const auto readAhead = [&](std::size_t i) {
        ZNScriptNode* node = nodes[i];
        const QString* stored = node->storedValue(ZNScriptNode::Uuid);
        if (!stored) {
            if (std::optional<QString> uuid = node->uuid())
                stored = &converted.emplace_back(std::move(*uuid));
        }
        std::optional<QStringView>& slot = ahead[i % kAhead];
        slot.reset();
        if (stored) {
            slot = QStringView(*stored);
            __builtin_prefetch(stored->constData());
        }
    };
    for (std::size_t i = 0; i < std::min(kAhead, nodes.size()); ++i)
        readAhead(i);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const std::optional<QStringView> text = ahead[i % kAhead];
        if (i + kAhead < nodes.size())
            readAhead(i + kAhead);
        if (!text || !mayBeWanted(*text))
            continue;
        if (const auto it = wanted.find(*text); it != wanted.end()) {
            ++it->second.count;
            it->second.node = nodes[i];
        }
    }
    std::vector<ZNScene*> scenes;
    for (const QString& uuid : m_sceneUUIDs) {
        const Found& found = wanted.find(uuid)->second;
        if (found.count != 1) {
            qCInfo(lcReports) << uuid << "is not a unique identifier for the node";
            continue;
        }
        auto* scene = dynamic_cast<ZNScene*>(found.node);
        if (!scene) {
            qCInfo(lcReports) << "Not a scene (" << uuid << ")?";
            continue;
        }
        if (std::find(scenes.begin(), scenes.end(), scene) == scenes.end())
            scenes.push_back(scene);
    }
    return scenes;
}

ZNLoopGenerator::WindowScene ZNLoopGenerator::windowSceneOf(const ZNScene* scene)
{
    return {scene->uuid().value_or(QString()), scene->scriptText(), scene->reelNumber()};
}

std::unique_ptr<ZNLoopItem> ZNLoopGenerator::makeLoopItem(const WindowScene& scene, double start)
{
    auto item = std::make_unique<ZNLoopItem>(this);
    item->setStartTime(start);
    item->sceneUUID = scene.uuid;
    item->sceneTitle = scene.title;
    item->sceneReel = scene.reel;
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
        const WindowScene facts = windowSceneOf(scene);
        // One more than the duration needs: the last holds lines of the language running past
        // the scene's end (whose end follows the default language).
        for (qint64 i = 0; i <= qint64(windows); ++i)
            items.push_back(makeLoopItem(facts, start + double(i) * length));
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
    m_spokenOfScene.clear();
    for (ZNScene* scene : byStart(m_scenes)) {
        // The scene's spoken lines by order, as sortedSpokenLinesInLanguage gives them, from the
        // filmed lines' ones kept for the count.
        const SceneLines& inFilmedOrder = m_spokenOfScene[scene] = linesOfScene(scene);
        std::vector<std::size_t> byOrder;
        std::vector<double> orders(inFilmedOrder.spoken.size()); // each read once
        byOrder.reserve(inFilmedOrder.spoken.size());
        for (std::size_t i = 0; i < inFilmedOrder.spoken.size(); ++i) {
            if (inFilmedOrder.spoken[i]) {
                byOrder.push_back(i);
                orders[i] = inFilmedOrder.spoken[i]->order().value_or(0.0);
            }
        }
        const auto earlier = [&](std::size_t a, std::size_t b) { return orders[a] < orders[b]; };
        if (!std::is_sorted(byOrder.begin(), byOrder.end(), earlier))
            std::stable_sort(byOrder.begin(), byOrder.end(), earlier);
        // The first line still running past the cursor (what minimumLineStartTimeFromSpokenLines
        // looks for) only moves on as the cursor does.
        struct Span {
            double start;
            double ceiledEnd;
        };
        std::vector<Span> spans;
        spans.reserve(byOrder.size());
        for (const std::size_t i : byOrder)
            spans.push_back({inFilmedOrder.times[i].first, std::ceil(inFilmedOrder.times[i].second)});
        const double end = scene->end();
        double cursor = scene->startTime();
        std::optional<WindowScene> facts;
        std::size_t running = 0;
        while (end > cursor) {
            while (running < spans.size() && !(spans[running].ceiledEnd > cursor))
                ++running;
            if (running == spans.size())
                break; // no line of the language ends after the cursor: no window could hold one
            cursor = std::max(cursor, std::floor(spans[running].start));
            if (end > cursor) {
                if (!facts)
                    facts = windowSceneOf(scene);
                items.push_back(makeLoopItem(*facts, cursor));
            }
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
    // Each scene's windows lie together, in order.
    m_windowsOfScene.clear();
    for (const auto& item : m_possibleLoopItems)
        m_windowsOfScene[item->sceneUUID].push_back(item.get());
    m_characterParts.clear();
    m_settingsProject = nullptr; // the settings may have changed since the last count
    if (m_records.empty()) {
        // At most a record a line of the chosen scenes: no growing step by step.
        std::size_t lines = 0;
        for (const SceneFacts& chosen : std::as_const(m_chosenScenes))
            lines += chosen.scene->members(ZNScene::Child).size();
        reserveRecords(lines);
    }
    bool ok = true;
    for (ZNScene* scene : m_project->allSortedScenes()) {
        if (isCancelled() || !ok)
            break;
        ok = collectLinesForScene(scene);
    }
    m_windowsOfScene.clear();
    m_characterParts.clear();
    m_spokenOfScene.clear();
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
    constexpr std::size_t kTextsAhead = 4;
    if (isCancelled())
        return false;
    const QString uuid = scene->uuid().value_or(QString());
    const SceneFacts* chosen = chosenScene(uuid);
    const bool inCount = chosen && chosen->scene == scene;
    const auto read = m_spokenOfScene.constFind(scene);
    SceneLines readHere;
    const SceneLines& lines = read != m_spokenOfScene.constEnd() ? *read : (readHere = linesOfScene(scene));
    const std::vector<ZNSpokenLine*>& spoken = lines.spoken;
    for (ZNSpokenLine* inLanguage : spoken) {
        if (!inLanguage) {
            qCInfo(lcReports) << "No spoken line in" << m_languageCode << "?";
            const QString name =
                m_language ? m_language->name().value_or(QString()) : ZNLanguageTemplate(m_languageCode).name();
            m_lastError = ZNError(QString::fromLatin1(kZNLoopErrorDomain), kZNLoopMissingSpokenLineErrorCode,
                                  QStringLiteral("Missing spoken lines in %1").arg(name));
            return false;
        }
    }
    // Only the scene's own windows can hold its lines; they lie together, by start.
    std::vector<ZNLoopItem*> windows;
    if (const auto found = m_windowsOfScene.constFind(uuid); found != m_windowsOfScene.constEnd())
        windows = *found;
    else
        for (const auto& item : m_possibleLoopItems) // called outside a count
            if (item->sceneUUID == uuid)
                windows.push_back(item.get());
    if (windows.empty())
        return true;
    const double length = loopInterval();
    std::pair<const ZNScene*, RecordScene> recordScene{scene, recordSceneOf(scene)};
    std::size_t visited = 0;
    for (std::size_t index = 0; index < spoken.size(); ++index) {
        ZNSpokenLine* line = spoken[index];
        if (++visited % 64 == 0 && isCancelled())
            return false;
        // The texts a record copies lie all over the heap: fetched a few lines ahead.
        if (index + kTextsAhead < spoken.size() && inCount) {
            for (const auto* key : {&ZNScriptNode::Uuid, &ZNScriptNode::Name})
                if (const QString* text = spoken[index + kTextsAhead]->storedValue(*key)) {
                    // A uuid's 36 units run into a second cache line.
                    __builtin_prefetch(text->constData());
                    __builtin_prefetch(text->constData() + 32);
                }
            // The filmed line's start, which the line's times are read from again (after an
            // adaptive slicing read every scene, it is no longer at hand).
            if (const double* filmedStart = lines.filmed[index + kTextsAhead]->storedValue(ZNFilmedLine::Start))
                __builtin_prefetch(filmedStart);
        }
        const auto [start, end] = lines.times[index];
        // The first window that may end after the line's start; one earlier to be safe from rounding.
        auto first = std::upper_bound(windows.begin(), windows.end(), start - length,
                                      [](double t, const ZNLoopItem* w) { return t < w->startTime(); });
        if (first != windows.begin())
            --first;
        const std::shared_ptr<const ZNLineInLoopCharacter>& character =
            countedCharacterPart(inCount ? line->character() : nullptr);
        std::shared_ptr<ZNLineInLoop> record; // made at its first window
        for (auto it = first; it != windows.end() && (*it)->startTime() < end; ++it) {
            ZNLoopItem* window = *it;
            // Overlap of positive length: a line that only touches a boundary is not in.
            if (!(start < window->startTime() + length && end > window->startTime()))
                continue;
            window->setEmpty(false);
            if (!character)
                continue;
            if (!record) {
                // The line's scene is the scene's, barring a broken project: its first ancestor
                // that is a scene, which a spoken line under the filmed line under the scene
                // needs no search for.
                ZNFilmedLine* filmed = lines.filmed[index];
                const ZNScene* ofLine = line->parent() == filmed && filmed->parent() == scene ? scene : line->scene();
                if (ofLine != recordScene.first)
                    recordScene = {ofLine, recordSceneOf(ofLine)};
                record = recordFor(line, character, recordScene.second, start, end, true);
            }
            window->addLine(character->name, record);
        }
    }
    return true;
}

ZNLoopGenerator::SceneLines ZNLoopGenerator::linesOfScene(const ZNScene* scene) const
{
    SceneLines lines;
    lines.filmed = scene->sortedFilmedLine();
    lines.spoken.reserve(lines.filmed.size());
    lines.times.reserve(lines.filmed.size());
    for (const ZNFilmedLine* line : lines.filmed) {
        ZNSpokenLine* spoken = m_language ? line->spokenLineInLanguage(m_language) : nullptr;
        lines.spoken.push_back(spoken);
        // start() and end(), the start worked out once.
        const double start = spoken && spoken->filmedLine() ? spoken->startTime() : 0.0;
        lines.times.emplace_back(start, spoken && spoken->filmedLine() ? start + spoken->durationTime() : 0.0);
    }
    return lines;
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
            const SceneFacts* scene = chosenScene(item->sceneUUID);
            const qint64 startNumber = scene ? scene->loopStartNumber : 0;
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

namespace {

std::shared_ptr<const ZNLineInLoopCharacter> characterPartFrom(const ZNCharacter& character)
{
    auto part = std::make_shared<ZNLineInLoopCharacter>();
    part->name = character.name().value_or(QString());
    part->actor = character.actorName().value_or(QString());
    part->desc = character.characterDesc().value_or(QString());
    part->talent = character.talent().value_or(QString());
    part->miscInfo = character.miscInfo().value_or(QString());
    part->gender = character.genderString();
    return part;
}

} // namespace

const std::shared_ptr<const ZNLineInLoopCharacter>& ZNLoopGenerator::countedCharacterPart(const ZNCharacter* character)
{
    static const std::shared_ptr<const ZNLineInLoopCharacter> none;
    if (!character)
        return none;
    const auto found = m_characterParts.constFind(character);
    if (found != m_characterParts.constEnd())
        return *found;
    std::shared_ptr<const ZNLineInLoopCharacter> part = characterPartFrom(*character);
    std::shared_ptr<const ZNLineInLoopCharacter>& kept = m_characterParts[character];
    if (m_characterNames.contains(part->name))
        kept = std::move(part);
    return kept;
}

ZNLoopGenerator::RecordScene ZNLoopGenerator::recordSceneOf(const ZNScene* scene) const
{
    auto part = std::make_shared<ZNLineInLoopScene>();
    part->uuid = scene ? scene->uuid().value_or(QString()) : QString();
    part->name = sceneNameWithUUID(part->uuid).value_or(QString());
    const quint64 number = sceneNumberWithUUID(part->uuid);
    return {std::move(part), number};
}

std::shared_ptr<ZNLineInLoop> ZNLoopGenerator::lineInLoopForSpokenLine(ZNSpokenLine* line)
{
    const ZNCharacter* character = line->character();
    const RecordScene scene = recordSceneOf(line->scene());
    return recordFor(line, character ? characterPartFrom(*character) : nullptr, scene, line->start().value_or(0.0),
                     line->end().value_or(0.0), false);
}

namespace {

quint64 uuidHash(const QString& uuid)
{
    return quint64(qHash(uuid, std::size_t(0x9E3779B97F4A7C15ull)));
}

constexpr std::size_t kRecordsPerBlock = 64;

} // namespace

struct ZNLoopGenerator::RecordBlock {
    explicit RecordBlock(std::size_t room) { records.reserve(room); }
    std::vector<ZNLineInLoop> records; // never past its reserve: the records stay where they are
};

std::shared_ptr<ZNLineInLoop> ZNLoopGenerator::newRecord()
{
    // Small blocks: the allocator hands the same memory to the next count, where one block for
    // all the lines came as fresh pages every time.
    if (!m_recordBlock || m_recordBlock->records.size() == m_recordBlock->records.capacity())
        m_recordBlock = std::make_shared<RecordBlock>(kRecordsPerBlock);
    return {m_recordBlock, &m_recordBlock->records.emplace_back()};
}

void ZNLoopGenerator::reserveRecords(std::size_t count)
{
    m_records.reserve(m_records.size() + count);
    std::size_t room = 16;
    while (room < (m_records.size() + count) * 3 / 2)
        room *= 2;
    if (room > m_recordSlots.size()) {
        std::vector<RecordSlot> old(room);
        std::swap(old, m_recordSlots);
        for (const RecordSlot& slot : old) {
            if (!slot.index)
                continue;
            const QString& uuid = m_records[slot.index - 1]->uuid;
            m_recordSlots[slotIndexOf(uuid, uuidHash(uuid))] = slot;
        }
    }
}

std::size_t ZNLoopGenerator::slotIndexOf(const QString& uuid, quint64 hash) const
{
    const std::size_t mask = m_recordSlots.size() - 1;
    const auto high = quint32(hash >> 32);
    for (std::size_t at = std::size_t(hash) & mask;; at = (at + 1) & mask) {
        const RecordSlot& slot = m_recordSlots[at];
        if (!slot.index || (slot.hash == high && m_records[slot.index - 1]->uuid == uuid))
            return at;
    }
}

ZNLoopGenerator::RecordSlot& ZNLoopGenerator::recordSlot(const QString& uuid, quint64 hash)
{
    if ((m_records.size() + 1) * 3 / 2 > m_recordSlots.size())
        reserveRecords(std::max<std::size_t>(m_records.size(), 8));
    return m_recordSlots[slotIndexOf(uuid, hash)];
}

const ZNLineInLoop* ZNLoopGenerator::recordWithUUID(const QString& uuid) const
{
    if (m_recordSlots.empty())
        return nullptr;
    const RecordSlot& slot = m_recordSlots[slotIndexOf(uuid, uuidHash(uuid))];
    return slot.index ? m_records[slot.index - 1].get() : nullptr;
}

void ZNLoopGenerator::clearRecords()
{
    m_records.clear();
    m_recordSlots.clear();
    m_recordBlock.reset();
    m_sortedLines.reset();
    m_recordsInOrder.reset();
}

std::shared_ptr<ZNLineInLoop>
ZNLoopGenerator::recordFor(ZNSpokenLine* line, const std::shared_ptr<const ZNLineInLoopCharacter>& characterPart,
                           const RecordScene& scene, double start, double end, bool modelTimes)
{
    const QString* stored = line->storedValue(ZNScriptNode::Uuid);
    const QString uuid = stored ? *stored : line->uuid().value_or(QString());
    const quint64 hash = uuidHash(uuid);
    RecordSlot* slot = uuid.isEmpty() ? nullptr : &recordSlot(uuid, hash);
    if (slot && slot->index)
        return m_records[slot->index - 1];
    std::shared_ptr<ZNLineInLoop> record = newRecord();
    record->setCharacter(characterPart);
    record->uuid = uuid;
    record->scriptText = line->scriptText();
    record->startTime = start;
    record->endTime = end;
    // The model's texts are its project's settings' texts of these times: made from them when
    // read (the report writers read none). Times of another origin, or a line without project
    // or filmed line (whose texts the model leaves as they were), take the model's texts.
    ZNProject* project = modelTimes && line->filmedLine() ? line->project() : nullptr;
    if (project)
        record->setTimeCodeSettings(timeCodeSettingsOf(project));
    else {
        const auto [startText, endText] = line->startAndEndTimeCodes();
        record->setTimeCodes(startText, endText);
    }
    record->done = line->done().value_or(false);
    record->setScene(scene.part);
    record->sceneNumber = scene.number;
    if (slot) {
        m_sortedLines.reset();
        m_recordsInOrder.reset();
        m_records.push_back(record);
        *slot = {quint32(hash >> 32), quint32(m_records.size())};
    }
    return record;
}

ZNLineInLoop::TimeCodeSettings ZNLoopGenerator::timeCodeSettingsOf(ZNProject* project)
{
    if (project != m_settingsProject) {
        const std::shared_ptr<ZNTimeCodeOption> option = project->timeCodeOption();
        m_timeCodeSettings = {option->frameRate(), option->dropFrames(), option->asFeetAndFrames()};
        m_settingsProject = project;
    }
    return m_timeCodeSettings;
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
    const ZNLineInLoop* record = recordWithUUID(*line->uuid());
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

const ZNLineInLoopList& ZNLoopGenerator::sortedAllLoopLines() const
{
    static const ZNLineInLoopList none;
    if (!m_completed) {
        qCInfo(lcReports, "Not yet completed");
        return none;
    }
    // The records are made scene by scene, line by line: mostly in order already, and then they
    // are the list.
    if (!m_recordsInOrder)
        m_recordsInOrder = std::is_sorted(m_records.begin(), m_records.end(), startsBefore);
    if (*m_recordsInOrder)
        return m_records;
    if (!m_sortedLines) {
        m_sortedLines = m_records;
        std::sort(m_sortedLines->begin(), m_sortedLines->end(), startsBefore);
    }
    return *m_sortedLines;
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
