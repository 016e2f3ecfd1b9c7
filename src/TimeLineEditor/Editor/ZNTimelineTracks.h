#pragma once

#include "TimeLineEditor/TimelineInterfaces.h"

#include <QHash>

#include <memory>
#include <vector>

namespace zn {

class ManagedObject;
class ZNCharacter;
class ZNDetectionSymbol;
class ZNProject;
class ZNScene;
class ZNSpokenLine;
class ZNRemoteWaveFormData;
class ZNWaveForm;
class ZNWaveFormData;

// A default-language spoken line as the timeline sees it. The line belongs to the project; the
// item only points at it and answers nothing once the line is deleted.
class ZNSpokenLineTimelineItem final : public NNTimelineItem {
public:
    explicit ZNSpokenLineTimelineItem(ZNSpokenLine* line) : m_line(line) { }
    ZNSpokenLine* line() const;
    double startTime() const override;
    void setStartTime(double seconds) override;
    double durationTime() const override;
    void setDurationTime(double seconds) override;
    // The line's uuid, read when asked (undo may give the line its uuid back); a deleted line's
    // last one.
    QString uniqueKey() const override;
    std::optional<double> minShiftLimit() const override;

private:
    ZNSpokenLine* m_line;
    mutable QString m_key;
};

// The waveform of the media in use, stored with the project or streamed for a cloud project; it is
// never moved from the timeline.
class ZNWaveformTimelineItem final : public NNTimelineItem {
public:
    explicit ZNWaveformTimelineItem(ZNWaveFormData* waveform);
    explicit ZNWaveformTimelineItem(ZNRemoteWaveFormData* waveform);
    // The stored waveform; none for a streamed one.
    ZNWaveFormData* waveform() const;
    // What is drawn, stored or streamed.
    ZNWaveForm* drawnWaveform() const;
    double startTime() const override;
    void setStartTime(double) override { }
    double durationTime() const override;
    void setDurationTime(double) override { }
    QString uniqueKey() const override { return m_key; }

private:
    ZNWaveFormData* m_waveform = nullptr;
    ZNRemoteWaveFormData* m_remote = nullptr;
    QString m_key;
};

// One row of the scene's stack of tracks: what it holds and the timeline's questions about it.
// Tracks are made afresh at every rebuild; only their height changes during their life.
class ZNTimelineTrack {
public:
    enum class Kind { ScriptLine, DetectionEnabledScriptLine, DetectionSymbol, Waveform, DragSeparator };

    ZNTimelineTrack(Kind kind, NNTimelineItemList items = {}, ZNScene* scene = nullptr,
                    ZNCharacter* character = nullptr);

    Kind kind() const { return m_kind; }
    bool isScriptLineTrack() const { return m_kind == Kind::ScriptLine || m_kind == Kind::DetectionEnabledScriptLine; }
    ZNScene* scene() const { return m_scene; }
    ZNCharacter* character() const { return m_character; }

    // Separators span their scene; other tracks span their items (0 when empty).
    double startTime() const;
    double endTime() const;
    const NNTimelineItemList& allItems() const { return m_items; }
    double minimumTrackHeight() const;
    double defaultTrackHeight() const { return minimumTrackHeight(); }
    double preferredTrackHeight() const;
    void setTrackHeight(double height);
    bool canSelectItemWithUniqueKey(const QString& key) const;
    bool containsItemWithUniqueKey(const QString& key) const;
    NNTimelineItemPtr itemWithUniqueKey(const QString& key) const;
    // Items touching [start, end], both ends included, earliest first.
    NNTimelineItemList itemsBetweenStartTime(double start, double end) const;

private:
    Kind m_kind;
    NNTimelineItemList m_items;
    // Phonic markers: their starts at building, ascending, and the longest duration, so that a
    // range query is a binary search.
    std::vector<double> m_starts;
    std::vector<double> m_ends;
    double m_longest = 0;
    // The items by key, made at the first look-up: a scene's track may hold thousands of lines,
    // and a selection looks each of them up. A track lives from one rebuild to the next, while
    // its items' keys stay as they are.
    mutable QHash<QString, std::size_t> m_byKey;
    mutable bool m_byKeyMade = false;
    ZNScene* m_scene;
    ZNCharacter* m_character;
    double m_height;
};

using ZNTimelineTrackPtr = std::shared_ptr<ZNTimelineTrack>;

// The default-language lines of one character (none: lines without character) in a scene.
struct ZNLineGroup {
    ZNCharacter* character = nullptr;
    std::vector<ZNSpokenLine*> lines;
};

// The line groups of a scene: lines without character first (when there are any), then one
// group per character of the scene in the scene's order. With a character filter only filtered
// characters get a group and lines without character are left out; done lines go when hidden.
std::vector<ZNLineGroup> collectDefaultSpokenLinesPerCharacterOfScene(ZNScene* scene, ZNProject* project,
                                                                      bool hideDoneLines);

// The timeline items of the project's objects, kept by key so that item views keep pointing at
// the same item across rebuilds.
class ZNTimelineItemCache {
public:
    NNTimelineItemPtr itemForLine(ZNSpokenLine* line);
    NNTimelineItemPtr itemForWaveform(ZNWaveFormData* waveform);
    NNTimelineItemPtr itemForSymbol(ZNDetectionSymbol* symbol);
    // Lets go of the items not asked for since the last call: a rebuild asks for every item its
    // tracks hold.
    void keepOnlyAskedFor();
    void clear() { m_items.clear(); }

private:
    struct Entry {
        NNTimelineItemPtr item;
        quint64 round = 0; // the last round it was asked for in
    };
    NNTimelineItemPtr& slot(const ManagedObject* object);
    QHash<const ManagedObject*, Entry> m_items;
    quint64 m_round = 1;
};

} // namespace zn
