/*
 * Wraps a scene's spoken lines, waveforms and phonic markers as timeline items and stacks them in
 * tracks that answer questions about time ranges and keys. The items hold plain pointers to the
 * model, so times are read live. A line or stored waveform marked as deleted answers 0. Marker
 * tracks also keep sorted copies of their times for fast range queries. The item cache hands the
 * same item out again at each rebuild: a rebuild asks for all it needs, then lets the rest go with
 * keepOnlyAskedFor.
 */
#include "TimeLineEditor/Editor/ZNTimelineTracks.h"

#include "TimeLineEditor/PhonicMarker/ZNDetectionSymbolViews.h"
#include "TimeLineEditor/Editor/ZNCloudService.h"

#include "Models/ZNCharacter.h"
#include "Models/ZNDetectionSymbol.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNWaveFormData.h"
#include "TimeLineEditor/TimelineLog.h"

#include <algorithm>

namespace zn {

ZNSpokenLine* ZNSpokenLineTimelineItem::line() const
{
    // The pointer is still followed to ask for the deletion mark, so the line object itself has to
    // outlive this item.
    return m_line && !m_line->isDeleted() ? m_line : nullptr;
}

QString ZNSpokenLineTimelineItem::uniqueKey() const
{
    // The key is refreshed at each question while the line lives, falling back to the object's own
    // key when no uuid is stored. A line deleted before anyone asked leaves it empty.
    if (ZNSpokenLine* l = line()) {
        const QString* uuid = l->storedValue(ZNSpokenLine::Uuid);
        m_key = uuid ? *uuid : l->uniqueKey();
    }
    return m_key;
}

double ZNSpokenLineTimelineItem::startTime() const
{
    return line() ? line()->startTime() : 0.0;
}

void ZNSpokenLineTimelineItem::setStartTime(double seconds)
{
    if (ZNSpokenLine* l = line())
        l->setStartTime(seconds);
}

double ZNSpokenLineTimelineItem::durationTime() const
{
    return line() ? line()->durationTime() : 0.0;
}

void ZNSpokenLineTimelineItem::setDurationTime(double seconds)
{
    if (ZNSpokenLine* l = line())
        l->setDurationTime(seconds);
}

std::optional<double> ZNSpokenLineTimelineItem::minShiftLimit() const
{
    if (ZNSpokenLine* l = line())
        return l->minShiftLimit();
    return std::nullopt;
}

// The key is copied now, so it can still be answered after the waveform is deleted.
ZNWaveformTimelineItem::ZNWaveformTimelineItem(ZNWaveFormData* waveform)
    : m_waveform(waveform), m_key(waveform ? waveform->uniqueKey() : QString())
{
}

ZNWaveformTimelineItem::ZNWaveformTimelineItem(ZNRemoteWaveFormData* waveform)
    : m_remote(waveform), m_key(waveform ? waveform->uniqueKey() : QString())
{
}

ZNWaveFormData* ZNWaveformTimelineItem::waveform() const
{
    return m_waveform && !m_waveform->isDeleted() ? m_waveform : nullptr;
}

ZNWaveForm* ZNWaveformTimelineItem::drawnWaveform() const
{
    // Each constructor sets just one of the two pointers, so a streamed waveform never hides a
    // stored one.
    if (m_remote)
        return m_remote;
    return waveform();
}

double ZNWaveformTimelineItem::startTime() const
{
    if (m_remote)
        return m_remote->startTime();
    return waveform() ? waveform()->startTime() : 0.0;
}

double ZNWaveformTimelineItem::durationTime() const
{
    // A streamed waveform answers its end only.
    if (m_remote)
        return m_remote->endTime() - m_remote->startTime();
    return waveform() ? waveform()->durationTime() : 0.0;
}

ZNTimelineTrack::ZNTimelineTrack(Kind kind, NNTimelineItemList items, ZNScene* scene, ZNCharacter* character)
    : m_kind(kind), m_items(std::move(items)), m_scene(scene), m_character(character)
{
    if (kind == Kind::DragSeparator)
        m_items.clear();
    // Marker times are read once, here. Index i means the same marker in m_items, m_starts and
    // m_ends, so the three must never be reordered separately.
    if (kind == Kind::DetectionSymbol) {
        std::stable_sort(m_items.begin(), m_items.end(), [](const NNTimelineItemPtr& a, const NNTimelineItemPtr& b) {
            return a->startTime() < b->startTime();
        });
        m_starts.reserve(m_items.size());
        m_ends.reserve(m_items.size());
        for (const auto& item : m_items) {
            m_starts.push_back(item->startTime());
            m_ends.push_back(item->endTime());
            m_longest = std::max(m_longest, item->durationTime());
        }
    }
    m_height = defaultTrackHeight();
}

double ZNTimelineTrack::startTime() const
{
    // Any track given a scene spans that scene whatever its items are; only marker tracks ignore
    // it.
    if (m_scene && m_kind != Kind::DetectionSymbol)
        return m_scene->startTime();
    if (m_items.empty())
        return 0.0;
    // The constructor sorted the markers by start, so the first one is the earliest.
    if (m_kind == Kind::DetectionSymbol)
        return m_items.front()->startTime();
    double start = m_items.front()->startTime();
    for (const auto& item : m_items)
        start = std::min(start, item->startTime());
    return start;
}

double ZNTimelineTrack::endTime() const
{
    if (m_scene && m_kind != Kind::DetectionSymbol)
        return m_scene->end();
    // Ends do not follow the order of starts, as a long item may outlast later ones, so each is
    // looked at. Starting from 0 keeps the answer from being negative.
    double end = 0.0;
    for (const auto& item : m_items)
        end = std::max(end, item->endTime());
    return end;
}

double ZNTimelineTrack::minimumTrackHeight() const
{
    switch (m_kind) {
    case Kind::ScriptLine:
        return 32;
    case Kind::DetectionEnabledScriptLine:
    case Kind::Waveform:
        return 80;
    case Kind::DetectionSymbol:
        return 24;
    case Kind::DragSeparator:
        return 2;
    }
    return 32;
}

double ZNTimelineTrack::preferredTrackHeight() const
{
    return m_kind == Kind::DetectionSymbol ? 24 : m_height;
}

void ZNTimelineTrack::setTrackHeight(double height)
{
    // Marker rows keep their fixed 24. Other heights are stored as given, without applying
    // minimumTrackHeight.
    if (m_kind != Kind::DetectionSymbol)
        m_height = height;
}

bool ZNTimelineTrack::canSelectItemWithUniqueKey(const QString&) const
{
    // The kind alone decides; true does not mean that the track holds the key.
    return m_kind != Kind::Waveform && m_kind != Kind::DragSeparator;
}

bool ZNTimelineTrack::containsItemWithUniqueKey(const QString& key) const
{
    return itemWithUniqueKey(key) != nullptr;
}

NNTimelineItemPtr ZNTimelineTrack::itemWithUniqueKey(const QString& key) const
{
    if (key.isEmpty())
        return {};
    // Built once and not refreshed, so a key that changes later in the track's life is not found
    // under its new value.
    if (!m_byKeyMade) {
        m_byKey.reserve(qsizetype(m_items.size()));
        // The first item of a key wins, as a scan from the front would have it.
        for (std::size_t i = m_items.size(); i-- > 0;)
            m_byKey.insert(m_items[i]->uniqueKey(), i);
        m_byKeyMade = true;
    }
    const auto found = m_byKey.constFind(key);
    return found == m_byKey.constEnd() ? NNTimelineItemPtr() : m_items[*found];
}

NNTimelineItemList ZNTimelineTrack::itemsBetweenStartTime(double start, double end) const
{
    NNTimelineItemList found;
    if (m_kind == Kind::DetectionSymbol) {
        // Only markers starting within the longest duration before start can reach into the range.
        const auto first = std::lower_bound(m_starts.begin(), m_starts.end(), start - m_longest);
        // The upper bound lets a marker starting exactly at the end of the range count as touching
        // it.
        const auto last = std::upper_bound(first, m_starts.end(), end);
        found.reserve(std::size_t(last - first));
        for (auto it = first; it != last; ++it) {
            const std::size_t i = std::size_t(it - m_starts.begin());
            // With a longest duration of 0.5 and a range from 10 to 12, markers starting from 9.5
            // on are candidates. One at 9.6 lasting 0.2 ends at 9.8 and is dropped here.
            if (m_ends[i] >= start)
                found.push_back(m_items[i]);
        }
        return found;
    }
    // These items can be moved while the track lives, so their times are read afresh and the
    // result is sorted afterwards.
    for (const auto& item : m_items)
        if (item->startTime() <= end && item->endTime() >= start)
            found.push_back(item);
    std::stable_sort(found.begin(), found.end(), [](const NNTimelineItemPtr& a, const NNTimelineItemPtr& b) {
        return a->startTime() < b->startTime();
    });
    return found;
}

std::vector<ZNLineGroup> collectDefaultSpokenLinesPerCharacterOfScene(ZNScene* scene, ZNProject* project,
                                                                      bool hideDoneLines)
{
    std::vector<ZNLineGroup> groups;
    if (!scene)
        return groups;
    const bool filtering = project && project->isCharacterFilteringActive();
    std::vector<ZNCharacter*> filter;
    // An active filter without a character set leaves this empty, so no line passes and no group
    // is returned.
    if (filtering && project->filteredCharacters())
        filter = *project->filteredCharacters();
    const auto inFilter = [&](const ZNCharacter* c) {
        return std::find(filter.begin(), filter.end(), c) != filter.end();
    };

    ZNLineGroup withoutCharacter;
    QHash<const ZNCharacter*, std::vector<ZNSpokenLine*>> byCharacter;
    for (ZNFilmedLine* line : scene->sortedFilmedLine()) {
        ZNCharacter* character = line->character();
        // With a filter on, a line without character fails here, which keeps that group empty.
        const bool shown = filtering ? (character && inFilter(character)) : line->passesCharacterFilter();
        if (!shown || (hideDoneLines && line->isDone()))
            continue;
        ZNSpokenLine* spoken = line->currentlyDefaultSpokenLine();
        if (!spoken)
            continue;
        if (character)
            byCharacter[character].push_back(spoken);
        else
            withoutCharacter.lines.push_back(spoken);
    }
    if (!withoutCharacter.lines.empty())
        groups.push_back(std::move(withoutCharacter));
    for (ZNCharacter* character : scene->sortedSceneCharacters()) {
        if (!character) {
            qCWarning(lcTimeline, "Character is not ZNCharacters? (none)");
            continue;
        }
        // A character without lines still gets an empty group, and so a place among the rows,
        // unless an active filter leaves it out.
        auto lines = byCharacter.value(character);
        if (lines.empty() && filtering && !inFilter(character))
            continue;
        groups.push_back({character, std::move(lines)});
    }
    return groups;
}

// Finds or makes the entry and marks it as wanted in this round. The reference points into the
// hash, so it must be filled before another object is asked for.
NNTimelineItemPtr& ZNTimelineItemCache::slot(const ManagedObject* object)
{
    Entry& entry = m_items[object];
    entry.round = m_round;
    return entry.item;
}

NNTimelineItemPtr ZNTimelineItemCache::itemForLine(ZNSpokenLine* line)
{
    NNTimelineItemPtr& item = slot(line);
    if (!item)
        item = std::make_shared<ZNSpokenLineTimelineItem>(line);
    return item;
}

NNTimelineItemPtr ZNTimelineItemCache::itemForWaveform(ZNWaveFormData* waveform)
{
    NNTimelineItemPtr& item = slot(waveform);
    if (!item)
        item = std::make_shared<ZNWaveformTimelineItem>(waveform);
    return item;
}

NNTimelineItemPtr ZNTimelineItemCache::itemForSymbol(ZNDetectionSymbol* symbol)
{
    NNTimelineItemPtr& item = slot(symbol);
    // An item whose key no longer matches its symbol is replaced instead of being handed out
    // again.
    if (!item || item->uniqueKey() != symbol->uniqueKey())
        item = std::make_shared<ZNDetectionSymbolTimelineItem>(symbol);
    return item;
}

void ZNTimelineItemCache::keepOnlyAskedFor()
{
    // A round mark per item rather than a set of the tracks' items: a rebuild of 10,000 lines
    // would fill that set each time.
    for (auto it = m_items.begin(); it != m_items.end();) {
        if (it->round == m_round)
            ++it;
        else
            it = m_items.erase(it);
    }
    // Items asked for in round 1 survive the first call, which opens round 2. Unless they are
    // asked for again, the next call drops them, so two calls in a row empty the cache.
    ++m_round;
}

} // namespace zn
