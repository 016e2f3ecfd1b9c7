/*
 * Keeps the lists of lines, spoken lines and detection symbols that overlap a time window, and
 * refills them once the window has moved far enough. A fetch stores the new times, derives both
 * bounds from them, filters the project's lines, then fetches the symbols with a start bound that
 * depends on the lines just found. Changes to the project's own settings arrive as notifications
 * and force a full reload or just a new scroll direction. The delegate is called before the lists
 * change and again once they are filled.
 */
#include "VideoOverlays/ZNVideoOverlayDataController.h"

#include "Common/ZNDefaultsKeys.h"
#include "Document/Document.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNDetectionSymbol.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectSetting.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/UserDefaults.h"
#include "VideoOverlays/ZNVideoOverlayServices.h"
#include "VideoOverlays/detail/OverlayNotifications.h"

#include <unicode/uloc.h>

#include <algorithm>
#include <cmath>

namespace zn {

namespace {

bool isOfCharacters(const ZNFilmedLine& line, const QSet<QString>& uuids)
{
    // A line with no character never matches, so setting a filter also hides unassigned lines.
    const ZNCharacter* character = line.character();
    return character && uuids.contains(character->uuid().value_or(QString()));
}

} // namespace

ZNVideoOverlayDataController::ZNVideoOverlayDataController(UserDefaults* defaults)
    : m_defaults(defaults ? defaults : &UserDefaults::standard())
{
    NotificationCenter& center = NotificationCenter::defaultCenter();
    const quint32 reloadingGroups[] = {ZNSettingGroup::LinePreview, ZNSettingGroup::Countdown,
                                       ZNSettingGroup::Streamer,    ZNSettingGroup::ScrollingText,
                                       ZNSettingGroup::Speed,       ZNSettingGroup::TriggerPosition};
    // Registered with no sender because the document, and with it the current setting, can change
    // later; isOwnSetting does the matching when a notification arrives.
    for (quint32 group : reloadingGroups)
        m_observers.emplace_back(
            center.addObserver(detail::settingGroupNotification(group), nullptr, [this](const Notification& n) {
                if (isOwnSetting(n))
                    reload();
            }));
    m_observers.emplace_back(center.addObserver(detail::settingGroupNotification(ZNSettingGroup::Direction), nullptr,
                                                [this](const Notification& n) {
                                                    if (isOwnSetting(n))
                                                        reloadScrollDirection();
                                                }));
    m_observers.emplace_back(
        center.addObserver(QString::fromLatin1(kZNDetectionSymbolDidChangeNotification), nullptr,
                           [this](const Notification&) { fetchData(m_startTime, m_endTime, m_currentTime, true); }));
}

ZNVideoOverlayDataController::~ZNVideoOverlayDataController()
{
    // The scene callbacks capture this, so they have to leave the context before the object goes.
    stopMonitoringScenes();
}

bool ZNVideoOverlayDataController::isOwnSetting(const Notification& notification) const
{
    // Only the address is compared: a sender from another context may be gone already.
    const ZNProject* project = m_document ? m_document->project() : nullptr;
    return project && notification.sender && notification.sender == project->currentSetting();
}

void ZNVideoOverlayDataController::reload()
{
    // The project's cached line list does not follow lines that an import or merge brought in.
    if (ZNProject* project = m_document ? m_document->project() : nullptr)
        project->reloadFilmedLines();
    reloadLanguage();
    reloadScenes();
    // Forced, because the stored times are passed back unchanged and would not get past
    // shouldFetchData.
    fetchData(m_startTime, m_endTime, m_currentTime, true);
}

void ZNVideoOverlayDataController::reloadLanguage()
{
    ObjectContext* context = m_document ? m_document->managedObjectContext() : nullptr;
    m_language = context ? ZNLanguage::currentDefaultLanguageInContext(context) : nullptr;
    // Runs after m_language is set, because the automatic scroll direction is worked out from it.
    reloadScrollDirection();
}

void ZNVideoOverlayDataController::stopMonitoringScenes()
{
    ObjectContext* context = m_document ? m_document->managedObjectContext() : nullptr;
    if (context)
        for (quint64 token : m_sceneObservers)
            context->removeObserver(token);
    m_sceneObservers.clear();
}

void ZNVideoOverlayDataController::reloadScenes()
{
    // Without this a second reload would leave two observers on a scene, and the delegate would
    // hear of one change twice.
    stopMonitoringScenes();
    m_scenes.clear();
    ObjectContext* context = m_document ? m_document->managedObjectContext() : nullptr;
    if (!context)
        return;
    m_scenes = context->fetch<ZNScene>();
    for (ZNScene* scene : m_scenes)
        m_sceneObservers.push_back(context->addObserver(
            scene, QStringLiteral("child"), [this](ManagedObject& object, const QString&, ChangePhase phase) {
                // Acts only once the change is done. The delegate is looked up at that moment, so
                // one set after the scenes were loaded is told too.
                if (phase != ChangePhase::Did || !m_delegate)
                    return;
                if (auto* changed = dynamic_cast<ZNScene*>(&object))
                    m_delegate->overlayDataControllerSceneDidChange(changed);
            }));
}

void ZNVideoOverlayDataController::reloadScrollDirection()
{
    const ZNProject* project = m_document ? m_document->project() : nullptr;
    const ZNProjectSetting* setting = project ? project->currentSetting() : nullptr;
    const qint64 value = setting ? setting->videoScrollTextDirection().value_or(0) : 0;
    switch (value) {
    case 1:
        m_scrollDirection = 0;
        break;
    case 2:
        m_scrollDirection = 1;
        break;
    // Automatic, also taken when there is no setting. Code "ar" gives an Arabic locale and
    // direction 1, "en" gives 0; a code QLocale does not know falls back to the C locale and keeps
    // 0.
    case 0: {
        int direction = 0;
        if (m_language && m_language->code() && !m_language->code()->isEmpty()) {
            // From the code as it is now: the language's own locale is cached from its first code.
            const QLocale locale(*m_language->code());
            if (locale.language() != QLocale::C)
                direction = uloc_isRightToLeft(locale.name().toLatin1().constData()) ? 1 : 0;
        }
        m_scrollDirection = direction;
        break;
    }
    default:
        break; // unknown settings leave the direction as it was
    }
}

std::vector<ZNSceneCharacterOption*> ZNVideoOverlayDataController::characterOptionsInScene(ZNScene* scene) const
{
    if (!scene)
        return {};
    scene->reloadCharacters();
    return scene->sortedSceneCharacterOptions();
}

bool ZNVideoOverlayDataController::shouldFetchData(std::optional<double> startTime, std::optional<double> endTime,
                                                   std::optional<double> currentTime) const
{
    // After a fetch with a missing time this stays true, so later calls fetch until all three
    // times are known.
    if (!m_startTime || !m_endTime || !m_currentTime)
        return true;
    const double interval = refreshInterval();
    // Measured against the last fetch, not the last call, so small steps add up: after a fetch at
    // 10.0, a current time of 10.5 does not refetch but 10.6 does.
    return std::abs(*m_startTime - startTime.value_or(0)) > interval ||
           std::abs(*m_endTime - endTime.value_or(0)) > interval ||
           std::abs(*m_currentTime - currentTime.value_or(0)) > interval;
}

double ZNVideoOverlayDataController::startTimeWithBuffer() const
{
    // The first line's duration widens the start: with a start of 100 and a first line of 4
    // seconds the bound is 100 - 5 - 4 = 91. The result can therefore change when m_filmedLines
    // does.
    const double first = m_filmedLines.empty() ? 0.0 : m_filmedLines.front()->durationTime();
    return m_startTime.value_or(0) - bufferTime() - first;
}

double ZNVideoOverlayDataController::endTimeWithBuffer() const
{
    return m_endTime.value_or(0) + timeAhead();
}

double ZNVideoOverlayDataController::timeAhead() const
{
    const ZNProject* project = m_document ? m_document->project() : nullptr;
    const ZNProjectSetting* setting = project ? project->currentSetting() : nullptr;
    // A 3 second countdown gives max(5, 3 + 1) = 5; one of 8 seconds gives 9, so lines are fetched
    // up to 9 seconds past the end.
    const double preroll = setting ? setting->videoCountdownTime().value_or(0.0) : 0.0;
    // A line whose first beep is due must be at hand a refresh before: the first beeps of a long
    // pre-roll were lost.
    return std::max(bufferTime(), preroll + 2.0 * refreshInterval());
}

void ZNVideoOverlayDataController::fetchData(std::optional<double> startTime, std::optional<double> endTime,
                                             std::optional<double> currentTime, bool force)
{
    if (!force && !shouldFetchData(startTime, endTime, currentTime))
        return;
    if (m_delegate)
        m_delegate->overlayDataControllerWillUpdateData();
    // Stored before the bounds are taken, since both bound methods read these members and not the
    // arguments.
    m_startTime = startTime;
    m_currentTime = currentTime;
    m_endTime = endTime;
    const bool hideDone = m_defaults->boolForKey(kZNHideDoneLinesKey);
    // Both bounds before the lists change: the previous first line widens the window back.
    const double upper = endTimeWithBuffer();
    const double lower = startTimeWithBuffer();
    ZNProject* project = m_document ? m_document->project() : nullptr;
    m_filmedLines.clear();
    m_spokenLines.clear();
    if (project) {
        for (ZNFilmedLine* line : project->sortedFilmedLinesWithoutFiltering()) {
            // Tests for overlap, touching ends included: with bounds 93 and 115, a line from 90 to
            // 94 stays and one starting at 116 drops out.
            if (line->isDeleted() || !(line->startTime() <= upper && line->end() >= lower))
                continue;
            if (hideDone && line->isDone())
                continue;
            // An unset filter keeps every line, while a set but empty one drops them all.
            if (m_characterUUIDs && !isOfCharacters(*line, *m_characterUUIDs))
                continue;
            m_filmedLines.push_back(line);
        }
        // One entry is pushed per line and none skipped, so m_spokenLines[i] belongs to
        // m_filmedLines[i].
        m_spokenLines.reserve(m_filmedLines.size());
        for (ZNFilmedLine* line : m_filmedLines)
            m_spokenLines.push_back(line->currentlyDefaultSpokenLine());
    }
    m_detectionSymbols.clear();
    if (ObjectContext* context = m_document ? m_document->managedObjectContext() : nullptr) {
        // Read again: the buffered start now uses the new first line.
        const double symbolUpper = endTimeWithBuffer();
        // With a start of 100, an old first line of 2 seconds and a new one of 4, the lines were
        // taken from 93 but the symbols from 91.
        const double symbolLower = startTimeWithBuffer();
        m_detectionSymbols = context->fetch<ZNDetectionSymbol>([&](const ZNDetectionSymbol& symbol) {
            return symbol.startTime() <= symbolUpper && symbol.endTime() >= symbolLower;
        });
    }
    // Also told when there is no document, with the lists left empty.
    if (m_delegate)
        m_delegate->overlayDataControllerDidUpdateData();
}

} // namespace zn
