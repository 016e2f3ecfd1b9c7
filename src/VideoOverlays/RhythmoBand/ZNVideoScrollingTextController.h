/*
 * Scrolls the spoken words of a project past the picture through three nested levels: the element
 * owns one controller per scene, and each of those owns one band per character. The time window
 * enters at the element's prepareForTime() and has counterparts of the same name on the two lower
 * levels; layout works downwards in the same way, ending in layoutWithIndex() for a band's row.
 * The element and the scenes keep an owning list beside raw-pointer lists of visible and invisible
 * children, so these have to change together. Word and marker layers are pooled instead of being
 * made anew each time.
 */
#pragma once

#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"
#include "VideoOverlays/RhythmoBand/ZNRhythmoBandGeometry.h"
#include "VideoOverlays/RhythmoBand/ZNRhythmoBandLayers.h"
#include "VideoOverlays/ZNVideoOverlayElement.h"

#include <QFont>
#include <QObject>

#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace zn {

class ObjectContext;
class ZNCharacter;
class ZNDetectionSymbol;
class ZNProjectSetting;
class ZNScene;
class ZNSceneCharacterOption;
class ZNSpokenLine;
class ZNVideoScrollingTextController;
class ZNVideoScrollingTextSceneController;
class ZNWord;

// One band of the rhythmo band: one character's words of one scene scrolling through a row,
// with its piece of the trigger bar and its phonic markers. Main thread.
class ZNVideoScrollingTextCharacterController {
public:
    ZNVideoScrollingTextCharacterController(ZNVideoOverlayController* overlayController,
                                            ZNVideoScrollingTextSceneController* sceneController,
                                            ZNCharacter* character, ZNSceneCharacterOption* option);
    ~ZNVideoScrollingTextCharacterController();
    // A copy would share m_layer and the pooled layers through their shared pointers, so two bands
    // would drive the same layers; hence a band cannot be copied.
    ZNVideoScrollingTextCharacterController(const ZNVideoScrollingTextCharacterController&) = delete;
    ZNVideoScrollingTextCharacterController& operator=(const ZNVideoScrollingTextCharacterController&) = delete;

    void prepareForTime(double startTime, double endTime, double currentTime);
    bool visible() const;
    void layoutWithIndex(int row);
    void reload();
    void didUpdateData();
    void setFont(const QFont& font);

    const std::shared_ptr<ZNRytmobandBackgroundLayer>& layer() const { return m_layer; }
    double order() const { return m_order; }
    double altitude() const { return m_altitude; }
    // From its first word's start to its last word's end; NaN without words.
    RhythmoBand::SceneWords wordSpan() const { return {m_wordsStart, m_wordsEnd}; }
    ZNCharacter* character() const { return m_character; }
    ZNSceneCharacterOption* option() const { return m_option; }

    // What is on the band now, for checks.
    const std::vector<ZNWord*>& words() const { return m_words; }
    // This and the neighbouring accessors return references to the live members, not snapshots. A
    // caller that wants to compare two moments has to copy the vector before the band is prepared
    // again.
    const std::vector<ZNWord*>& visibleWords() const { return m_visibleWords; }
    const std::vector<ZNDetectionSymbol*>& visibleDetectionSymbols() const { return m_visibleSymbols; }
    const std::vector<std::shared_ptr<ZNWordLayer>>& wordLayers() const { return m_wordLayers; }
    const std::vector<std::shared_ptr<ZNWordLayer>>& recycledWordLayers() const { return m_recycledWordLayers; }
    const std::vector<std::shared_ptr<ZNDetectionSymbolLayer>>& symbolLayers() const { return m_symbolLayers; }
    const LayerPtr& triggerLayer() const { return m_triggerLayer; }
    int reloadCount() const { return m_reloadCount; }

private:
    ZNProjectSetting* setting() const;
    RhythmoBand::ScrollFrame scrollFrame() const;
    double barHeight() const;
    bool stripShown() const { return m_showStrip; }
    QColor wordColour() const;
    void syncOptions();
    void reloadWords();
    void stopObservingContent();
    void sortContent();
    void prepareWords();
    void prepareSymbols();
    void recycleCurrentWordLayers();
    void recycleCurrentDetectionSymbolLayers();
    void layoutWords(bool forceRedraw);
    void layoutWord(ZNWord* word, bool forceRedraw);
    void layoutDetectionSymbol(ZNDetectionSymbol* symbol);
    std::shared_ptr<ZNWordLayer> dequeueWordLayer(ZNWord* word, bool& reposition);
    std::shared_ptr<ZNDetectionSymbolLayer> dequeueSymbolLayer(ZNDetectionSymbol* symbol, bool& reposition);
    void insertBelowTrigger(const LayerPtr& layer);
    void syncTrigger();
    void layoutTrigger();
    void syncTriggerColor();
    void syncTextColor();
    void syncBackgroundColor();
    void syncTransparency();
    void syncDetectionSymbolOptions();
    void didUpdateColouredTextSettings();
    void contentDidChange(bool forceRedraw);
    void forceReloadVisibleStatusIfShould();
    void textFragmentDidChange();
    bool isOwnSetting(const Notification& n) const;

    // Raw pointers keep nothing alive: the overlay, scene controller, character and entry have to
    // exist for as long as the band uses them.
    ZNVideoOverlayController* m_overlay = nullptr;
    ZNVideoScrollingTextSceneController* m_scene = nullptr;
    ZNCharacter* m_character = nullptr;
    ZNSceneCharacterOption* m_option = nullptr;
    ObjectContext* m_context = nullptr;

    std::vector<ZNSpokenLine*> m_spokenLines;
    std::vector<ZNWord*> m_words; // by start
    // Bounds how far back a word can reach into the window when words are sorted by start. With a
    // window from 10 s and a longest word of 2 s, a word starting before 8 s has already ended, so
    // only later starts need a look. It has to be kept in step with m_words.
    double m_maxWordDuration = 0;
    double m_wordsStart = 0, m_wordsEnd = 0;
    std::vector<ZNWord*> m_visibleWords;
    std::vector<ZNDetectionSymbol*> m_symbols; // by start
    // The same bound for the markers, kept apart because their longest duration differs from that
    // of the words.
    double m_maxSymbolDuration = 0;
    std::vector<ZNDetectionSymbol*> m_visibleSymbols;
    double m_startTime = 0, m_endTime = 0, m_currentTime = 0;
    bool m_prepared = false;

    std::shared_ptr<ZNRytmobandBackgroundLayer> m_layer;
    std::vector<std::shared_ptr<ZNWordLayer>> m_wordLayers;
    // Shared pointers keep a layer alive here after it has left the layer tree, so it can be used
    // again for another word.
    std::vector<std::shared_ptr<ZNWordLayer>> m_recycledWordLayers;
    std::vector<std::shared_ptr<ZNDetectionSymbolLayer>> m_symbolLayers;
    std::vector<std::shared_ptr<ZNDetectionSymbolLayer>> m_recycledSymbolLayers;
    LayerPtr m_triggerLayer;
    QFont m_font;

    double m_order = 0;
    double m_altitude = 0;
    bool m_show = true;
    bool m_useColouredText = false;
    bool m_showStrip = false;
    bool m_detectionMode = false;
    double m_symbolHeightRatio = 0.4;
    QString m_symbolColourHex, m_symbolBackgroundColourHex;
    QColor m_symbolColour, m_symbolBackgroundColour;
    int m_reloadCount = 0;

    // Plain integers: clearing the vector ends no observation by itself, so each token has to be
    // given back explicitly first.
    std::vector<quint64> m_ownerTokens; // character and entry
    // Separate from the owner tokens so that the observation of lines, words and markers can be
    // replaced without touching that of the character and its entry.
    std::vector<quint64> m_contentTokens; // lines, words, markers
    // Members are destroyed in reverse order of declaration, so these go before the layers and
    // content lists above that a callback may use.
    std::vector<ScopedObserver> m_observers;
    DelayedCall m_fragmentReload;
    // The band is not a QObject, so this member can stand in as the context of signal connections
    // to lambdas. Qt cuts those when it is destroyed, which as the last member happens first,
    // while the other fields still exist.
    QObject m_defaultsContext;
};

// The bands of one scene, stacked in rows: the pinned character's first, the others by their
// order in the scene, highest order at the bottom.
class ZNVideoScrollingTextSceneController {
public:
    ZNVideoScrollingTextSceneController(ZNVideoOverlayController* overlayController, ZNScene* scene);
    ~ZNVideoScrollingTextSceneController();
    ZNVideoScrollingTextSceneController(const ZNVideoScrollingTextSceneController&) = delete;
    ZNVideoScrollingTextSceneController& operator=(const ZNVideoScrollingTextSceneController&) = delete;

    // The constructor takes no text controller, so this link has to be made separately; the
    // pointer starts as null.
    void setTextController(ZNVideoScrollingTextController* controller) { m_textController = controller; }
    ZNVideoScrollingTextController* textController() const { return m_textController; }
    ZNVideoOverlayController* overlayController() const { return m_overlay; }
    ZNScene* scene() const { return m_scene; }
    const LayerPtr& layer() const { return m_layer; }
    const QFont& font() const { return m_font; }
    ZNCharacter* pinnedCharacter() const { return m_pinnedCharacter; }
    // Answers from the list of visible bands, not from the clock, so it is only as fresh as the
    // last update of that list.
    bool visible() const { return !m_visible.empty(); }
    // The words of all its bands; NaN without any.
    RhythmoBand::SceneWords wordSpan() const;
    // The times its bands are drawn over: another scene's band may share their rows outside.
    const RhythmoBand::SceneSpan& span() const { return m_span; }
    // Limits come from outside, because a scene cannot see by itself which rows its neighbours
    // need.
    void setSpan(const RhythmoBand::SceneSpan& span) { m_span = span; }

    void prepareForTime(double startTime, double endTime, double currentTime);
    void prepareCharacterControllers();
    void layout();
    void reload();
    void didUpdateData();
    void syncFont();
    void syncPinnedCharacter();

    const std::vector<std::unique_ptr<ZNVideoScrollingTextCharacterController>>& characterControllers() const
    {
        return m_bands;
    }
    const std::vector<ZNVideoScrollingTextCharacterController*>& visibleCharacterControllers() const
    {
        return m_visible;
    }

private:
    ZNVideoOverlayController* m_overlay = nullptr;
    ZNVideoScrollingTextController* m_textController = nullptr;
    ZNScene* m_scene = nullptr;
    LayerPtr m_layer;
    QFont m_font;
    ZNCharacter* m_pinnedCharacter = nullptr;
    // Held by unique_ptr so that a band keeps its address when the vector grows; the two lists
    // below point at these objects.
    std::vector<std::unique_ptr<ZNVideoScrollingTextCharacterController>> m_bands;
    // Borrowed from m_bands: a band must leave this list and m_invisible before it is destroyed,
    // or a dangling pointer stays behind.
    std::vector<ZNVideoScrollingTextCharacterController*> m_visible;
    std::vector<ZNVideoScrollingTextCharacterController*> m_invisible;
    double m_startTime = 0, m_endTime = 0, m_currentTime = 0;
    std::vector<RhythmoBand::RowInput> m_rowInput;
    RhythmoBand::RowLayout m_rows;
    // Starts without limits: any finite time lies between minus and plus infinity, so a scene is
    // not cut until setSpan() narrows it.
    RhythmoBand::SceneSpan m_span{-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    std::vector<ScopedObserver> m_observers;
};

// The rhythmo band element: one scene controller per scene of the project; the layers of the
// scenes in the time window are in the tree. Main thread.
class ZNVideoScrollingTextController final : public ZNVideoOverlayElement {
public:
    ZNVideoScrollingTextController();
    ~ZNVideoScrollingTextController() override;

    // Makes the element for the overlay controller whenever the band is switched on.
    static void registerMaker();

    void setOverlayController(ZNVideoOverlayController* controller) override;
    ZNVideoOverlayController* overlayController() const { return m_overlay; }
    // Hands out the one root layer only; a host that adds it needs no knowledge of the scenes.
    std::vector<LayerPtr> layers() const override { return {m_scrollingTextLayer}; }
    void layout() override;
    // Each time may be absent here, but the scene controllers take plain doubles, so a missing
    // value has to be dealt with before the call is passed down.
    void prepareForTime(std::optional<double> startTime, std::optional<double> endTime,
                        std::optional<double> currentTime) override;
    void reload() override;
    // Nothing has to happen before a data change; the element reacts afterwards, in
    // didUpdateData().
    void willUpdateData() override { }
    void didUpdateData() override;
    bool animatesWhilePlaying() const override { return true; }
    bool containsPoint(const QPointF& point) const override;
    QRectF popoverRect(const QPointF& point) const override;
    LayerPtr layerAtPoint(const QPointF& point) const override;
    QRectF rectOfPart(const Layer& part) const override;
    QWidget* makeSettingsView(ZNProjectSetting* setting) override;

    void prepareSceneControllers();
    void reloadSceneControllers();
    QRectF scrollingTextRect() const;
    std::vector<LayerPtr> scrollingLines() const;
    const std::vector<std::unique_ptr<ZNVideoScrollingTextSceneController>>& sceneControllers() const
    {
        return m_sceneControllers;
    }
    const std::vector<ZNVideoScrollingTextSceneController*>& visibleSceneControllers() const { return m_visible; }

private:
    void loadSceneControllers();
    void removeSceneControllers();

    ZNVideoOverlayController* m_overlay = nullptr;
    LayerPtr m_scrollingTextLayer;
    std::vector<ZNScene*> m_scenes;
    std::vector<std::unique_ptr<ZNVideoScrollingTextSceneController>> m_sceneControllers;
    // An empty list of controllers cannot tell a project without scenes from one not loaded yet; a
    // separate flag can.
    bool m_loaded = false;
    // Like m_invisible, points into m_sceneControllers, so both have to be emptied before the
    // controllers are removed.
    std::vector<ZNVideoScrollingTextSceneController*> m_visible;
    std::vector<ZNVideoScrollingTextSceneController*> m_invisible;
    std::optional<double> m_startTime, m_endTime, m_currentTime;
    // The element type matches what a scene's wordSpan() returns, and that of m_sceneSpans what
    // setSpan() takes.
    std::vector<RhythmoBand::SceneWords> m_sceneWords;
    std::vector<RhythmoBand::SceneSpan> m_sceneSpans;
    // Declared last and so destroyed first, before the scene controllers that a callback could
    // reach.
    std::vector<ScopedObserver> m_observers;
};

} // namespace zn
