/*
 * Runs one character's band within one scene, from the project's lines to placed layers.
 * reloadWords gathers and observes the content, sortContent orders it, prepareForTime picks what
 * the time window shows, and layoutWithIndex places the band with its words, markers and trigger.
 * Layers move between a list in use and a recycled list according to the visible words and
 * markers, so those are brought up to date first, then layers are recycled, then laid out. Changes
 * to models, settings, defaults and text arrive through observers that repeat the steps concerned
 * and ask the view to redraw.
 */
#include "VideoOverlays/RhythmoBand/ZNVideoScrollingTextController.h"

#include "Common/Utilities/ColorText.h"
#include "Document/Document.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNDetectionSymbol.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLineNotifications.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectSetting.h"
#include "Models/ZNScene.h"
#include "Models/ZNSceneCharacterOption.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNWord.h"
#include "Platform/UserDefaults.h"
#include "VideoOverlays/RhythmoBand/ZNRhythmoBandKeys.h"
#include "VideoOverlays/ZNTextOverlayView.h"
#include "VideoOverlays/ZNVideoOverlayController.h"
#include "VideoOverlays/detail/OverlayNotifications.h"

#include <algorithm>
#include <limits>

namespace zn {

namespace {

QColor colourOfText(const QString& text, const QColor& fallback)
{
    return text.isEmpty() ? fallback : colorFromHexadecimalValue(text);
}

// A linear search, meant for the short lists of what is visible.
template <class T> bool contains(const std::vector<T*>& list, const T* item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Does nothing while there is no overlay or no text view.
void requestRedraw(ZNVideoOverlayController* overlay)
{
    if (ZNTextOverlayView* view = overlay ? overlay->textOverlayView() : nullptr)
        view->update();
}

} // namespace

ZNVideoScrollingTextCharacterController::ZNVideoScrollingTextCharacterController(
    ZNVideoOverlayController* overlayController, ZNVideoScrollingTextSceneController* sceneController,
    ZNCharacter* character, ZNSceneCharacterOption* option)
    : m_overlay(overlayController), m_scene(sceneController), m_character(character), m_option(option)
{
    // Without a document there is no context: the content is still loaded, but no model object is
    // observed.
    Document* document = m_overlay ? m_overlay->znDocument() : nullptr;
    m_context = document ? document->managedObjectContext() : nullptr;
    syncOptions();
    // The layer has to exist before the sync calls below, which write to it without checking.
    m_layer = ZNRytmobandBackgroundLayer::create();
    m_layer->setAnchorPoint({0, 0});
    m_layer->setNeedsDisplayOnBoundsChange(true);
    m_layer->setName(QStringLiteral("band"));
    // The scene controller is used unchecked from here on, so it must not be null and must outlive
    // this object.
    m_font = m_scene->font();
    reloadWords();
    syncTrigger();
    syncTransparency();

    if (m_context) {
        auto ownerChanged = [this](ManagedObject&, const QString& key, ChangePhase phase) {
            // The reaction reads the new values back from the model, so it waits until the change
            // is done.
            if (phase != ChangePhase::Did)
                return;
            prepareWords();
            syncOptions();
            if (key == QLatin1String("colorHex")) {
                syncBackgroundColor();
                syncTextColor();
            } else if (key == QLatin1String("show")) {
                // Showing or hiding a character changes which bands the scene has, so its
                // controllers are settled before the layout.
                m_scene->prepareCharacterControllers();
                m_scene->layout();
            } else {
                // Order and altitude come here. A band's row depends on the others, so the whole
                // scene is laid out.
                m_scene->layout();
            }
            requestRedraw(m_overlay);
        };
        // These tokens last as long as the controller, apart from the content tokens that each
        // reload replaces.
        if (m_character)
            for (const char* key : {"colorHex", "show"})
                m_ownerTokens.push_back(m_context->addObserver(m_character, QString::fromLatin1(key), ownerChanged));
        if (m_option)
            for (const char* key : {"order", "altitude"})
                m_ownerTokens.push_back(m_context->addObserver(m_option, QString::fromLatin1(key), ownerChanged));
    }

    NotificationCenter& center = NotificationCenter::defaultCenter();
    // Registers one reaction for a settings group and redraws after it. With ownOnly, a
    // notification from another project's setting is ignored.
    auto observeGroup = [&](quint32 group, bool ownOnly, std::function<void()> reaction) {
        m_observers.emplace_back(center.addObserver(detail::settingGroupNotification(group), nullptr,
                                                    [this, ownOnly, reaction](const Notification& n) {
                                                        if (ownOnly && !isOwnSetting(n))
                                                            return;
                                                        reaction();
                                                        requestRedraw(m_overlay);
                                                    }));
    };
    observeGroup(ZNSettingGroup::OSD, true, [this] { syncTrigger(); });
    observeGroup(ZNSettingGroup::ScrollingText, true, [this] {
        syncTextColor();
        syncBackgroundColor();
        syncTransparency();
    });
    // The group covers the bar's width as well as its colour, hence the layout.
    observeGroup(ZNSettingGroup::Trigger, true, [this] {
        layoutTrigger();
        syncTriggerColor();
    });
    // Taken from any sender; the position itself is read from the overlay in scrollFrame.
    observeGroup(ZNSettingGroup::TriggerPosition, false, [this] { layoutTrigger(); });
    // A change of direction mirrors each x, so words and trigger are both placed again.
    observeGroup(ZNSettingGroup::Direction, true, [this] {
        prepareWords();
        recycleCurrentWordLayers();
        layoutTrigger();
        layoutWords(false);
    });
    m_observers.emplace_back(center.addObserver(QString::fromLatin1(kZNDetectionSymbolDidChangeNotification), nullptr,
                                                [this](const Notification&) {
                                                    if (!m_showStrip)
                                                        return;
                                                    reloadWords();
                                                    layoutWords(true);
                                                    requestRedraw(m_overlay);
                                                }));
    // A replace over many lines posts once per line: the band rebuilds once per turn.
    m_observers.emplace_back(
        center.addObserver(QString::fromLatin1(kZNTextFragmentDidChange), nullptr, [this](const Notification&) {
            m_fragmentReload.schedule(0, [this] { textFragmentDidChange(); });
        }));

    UserDefaults& defaults = m_overlay ? m_overlay->userDefaults() : UserDefaults::standard();
    // Loaded ahead of syncDetectionSymbolOptions, which compares against these copies and so can
    // find a change only in the strip and mode flags on its first run.
    m_symbolHeightRatio = defaults.doubleForKey(RhythmoBand::kSymbolHeightRatioKey);
    m_useColouredText = defaults.boolForKey(RhythmoBand::kColouredTextKey);
    m_symbolColourHex = defaults.stringForKey(RhythmoBand::kSymbolColourKey);
    m_symbolBackgroundColourHex = defaults.stringForKey(RhythmoBand::kSymbolBackgroundColourKey);
    m_symbolColour = colourOfText(m_symbolColourHex, Qt::black);
    m_symbolBackgroundColour = colourOfText(m_symbolBackgroundColourHex, QColor(192, 192, 192));
    syncTextColor();
    syncBackgroundColor();
    syncDetectionSymbolOptions();
    // The context object bounds the connection: Qt drops it when m_defaultsContext is destroyed,
    // so the captured pointer is not used after that.
    QObject::connect(&defaults, &UserDefaults::valueChanged, &m_defaultsContext, [this] {
        syncDetectionSymbolOptions();
        didUpdateColouredTextSettings();
        requestRedraw(m_overlay);
    });
}

ZNVideoScrollingTextCharacterController::~ZNVideoScrollingTextCharacterController()
{
    // The callbacks registered with the context capture this object, so both sets of tokens must
    // be removed here.
    stopObservingContent();
    if (m_context)
        for (quint64 token : m_ownerTokens)
            m_context->removeObserver(token);
    m_layer->removeFromSuperlayer();
}

bool ZNVideoScrollingTextCharacterController::isOwnSetting(const Notification& n) const
{
    const ZNProjectSetting* s = setting();
    // Without a project setting no notification counts as its own.
    return s && n.sender == s;
}

ZNProjectSetting* ZNVideoScrollingTextCharacterController::setting() const
{
    return m_overlay ? m_overlay->projectSetting() : nullptr;
}

void ZNVideoScrollingTextCharacterController::syncOptions()
{
    // Without an option the band has altitude 0 and order 0; without a character it is not shown
    // at all.
    m_altitude = m_option ? m_option->altitude().value_or(0) : 0;
    m_order = m_option ? m_option->order().value_or(0) : 0;
    // A character saved without the flag is shown, as the character editor ticks it.
    m_show = m_character && m_character->show().value_or(true);
}

// ------------------------------------------------------------------------------- content

void ZNVideoScrollingTextCharacterController::stopObservingContent()
{
    if (m_context)
        for (quint64 token : m_contentTokens)
            m_context->removeObserver(token);
    // Emptied so that the next call does not remove the same tokens twice.
    m_contentTokens.clear();
}

void ZNVideoScrollingTextCharacterController::reloadWords()
{
    ++m_reloadCount;
    // Observers go before the lists they were made from are cleared; new ones are added at the end
    // for the new content.
    stopObservingContent();
    m_spokenLines.clear();
    m_words.clear();
    m_symbols.clear();
    ZNVideoOverlayDataController* data = m_overlay ? m_overlay->dataController() : nullptr;
    const ZNProjectSetting* s = setting();
    // Done lines are shown when there is no setting or the flag is unset.
    const bool showDone = s ? s->videoShowDoneLines().value_or(true) : true;
    ZNScene* scene = m_scene->scene();
    if (data) {
        const double last = data->endTimeWithBuffer();
        for (ZNSpokenLine* line : data->spokenLines()) {
            ZNFilmedLine* filmed = line ? line->filmedLine() : nullptr;
            // A line must belong to both this character and this scene, since a character can have
            // a band in several scenes.
            if (!filmed || line->isDeleted() || filmed->character() != m_character || filmed->scene() != scene)
                continue;
            if (!showDone && filmed->isDone())
                continue;
            // A line starting exactly at the buffered end still counts.
            if (filmed->startTime() > last)
                continue;
            m_spokenLines.push_back(line);
        }
        // Markers are matched by character alone, whatever the scene.
        for (ZNDetectionSymbol* symbol : data->detectionSymbols())
            if (!symbol->isDeleted() && symbol->character() == m_character)
                m_symbols.push_back(symbol);
    }
    // Words are appended line by line, which need not be time order when lines overlap;
    // sortContent settles that.
    for (ZNSpokenLine* line : m_spokenLines) {
        const std::vector<ZNWord*> words = line->sortedWordList();
        m_words.insert(m_words.end(), words.begin(), words.end());
    }
    sortContent();

    if (!m_context)
        return;
    auto observe = [this](ManagedObject* object, std::initializer_list<const char*> keys) {
        for (const char* key : keys)
            m_contentTokens.push_back(m_context->addObserver(
                object, QString::fromLatin1(key), [this](ManagedObject&, const QString& changed, ChangePhase phase) {
                    if (phase != ChangePhase::Did)
                        return;
                    // A renamed word keeps its pointer, so setWord sees no change and the redraw
                    // must be forced. A word whose duration changes is redrawn through its new
                    // width.
                    contentDidChange(changed == QLatin1String("name") || changed == QLatin1String("symbolKey"));
                }));
    };
    // The times of the spoken line and its filmed line are watched along with the words' own.
    for (ZNSpokenLine* line : m_spokenLines) {
        observe(line, {"startOffset", "duration"});
        observe(line->filmedLine(), {"start"});
    }
    for (ZNWord* word : m_words)
        observe(word, {"normalStart", "normalDuration", "name"});
    for (ZNDetectionSymbol* symbol : m_symbols)
        observe(symbol, {"symbolKey", "start", "duration"});
}

// Puts words and markers in the order of their starts and takes the bounds that depend on them. It
// must run after any change of times, because visibleSpans searches by halving and would miss
// entries in an unsorted list.
void ZNVideoScrollingTextCharacterController::sortContent()
{
    auto byStart = [](const auto* a, const auto* b) { return a->startTime() < b->startTime(); };
    // Stable, so words with the same start keep the order of their lines.
    std::stable_sort(m_words.begin(), m_words.end(), byStart);
    std::stable_sort(m_symbols.begin(), m_symbols.end(), byStart);
    m_maxWordDuration = 0;
    // NaN marks a band without words, the value sceneSpans reads as a scene that takes no part in
    // the cuts. The loop below then does not run, and the end stays NaN too.
    m_wordsStart = m_words.empty() ? std::numeric_limits<double>::quiet_NaN() : m_words.front()->startTime();
    m_wordsEnd = m_wordsStart;
    for (const ZNWord* w : m_words) {
        // The longest duration tells visibleSpans how far before the window to look.
        m_maxWordDuration = std::max(m_maxWordDuration, w->durationTime());
        // The word that starts last need not end last: words at 1 to 6 and 2 to 3 seconds give an
        // end of 6.
        m_wordsEnd = std::max(m_wordsEnd, w->end());
    }
    m_maxSymbolDuration = 0;
    for (const ZNDetectionSymbol* d : m_symbols)
        m_maxSymbolDuration = std::max(m_maxSymbolDuration, d->durationTime());
}

void ZNVideoScrollingTextCharacterController::contentDidChange(bool forceRedraw)
{
    // A retimed word may now start before its neighbours.
    sortContent();
    // The visible words are picked from the fresh order, then layers of words that left the window
    // are freed, and only then is the rest laid out.
    prepareWords();
    recycleCurrentWordLayers();
    {
        auto tx = LayerTransaction::disabled();
        layoutWords(forceRedraw);
        // A band that was off screen may have words in the window now.
        forceReloadVisibleStatusIfShould();
    }
    requestRedraw(m_overlay);
}

void ZNVideoScrollingTextCharacterController::forceReloadVisibleStatusIfShould()
{
    // An attached band was already laid out by the caller; only a detached one needs the top
    // controller to choose scenes and bands again.
    if (m_layer->superlayer())
        return;
    if (ZNVideoScrollingTextController* top = m_scene->textController()) {
        top->prepareSceneControllers();
        top->layout();
    }
}

void ZNVideoScrollingTextCharacterController::textFragmentDidChange()
{
    // With the visible lists empty, recycling takes every layer out of use, so none stays bound to
    // a word that the reload drops. Clearing them after the reload would come too late, as reload
    // fills them again.
    m_visibleWords.clear();
    m_visibleSymbols.clear();
    recycleCurrentWordLayers();
    reload();
    // Forced, because a recycled layer can get the same word back with other text.
    layoutWords(true);
    requestRedraw(m_overlay);
}

void ZNVideoScrollingTextCharacterController::reload()
{
    reloadWords();
    // The visible words are picked from the lists just rebuilt, so this has to come second.
    prepareWords();
}

void ZNVideoScrollingTextCharacterController::didUpdateData()
{
    reloadWords();
}

void ZNVideoScrollingTextCharacterController::setFont(const QFont& font)
{
    m_font = font;
    // Recycled layers need the font as well: dequeueWordLayer sets it only on layers it creates.
    for (const auto& l : m_wordLayers)
        l->setTextFont(font);
    for (const auto& l : m_recycledWordLayers)
        l->setTextFont(font);
}

// ------------------------------------------------------------------------------- per tick

void ZNVideoScrollingTextCharacterController::prepareForTime(double startTime, double endTime, double currentTime)
{
    m_startTime = startTime;
    m_endTime = endTime;
    m_currentTime = currentTime;
    // Until the first call there is no time window, and prepareWords and prepareSymbols leave the
    // visible lists alone.
    m_prepared = true;
    prepareWords();
}

void ZNVideoScrollingTextCharacterController::prepareWords()
{
    if (!m_prepared)
        return;
    // For a window of 10 to 14 seconds and a longest word of 3, only starts from 7 to 14 are
    // looked at. A word at 8 to 9.5 is then dropped, while one at 8 to 10 is kept because the ends
    // are inclusive.
    RhythmoBand::visibleSpans(
        m_words, m_maxWordDuration, m_startTime, m_endTime, [](const ZNWord* w) { return w->startTime(); },
        [](const ZNWord* w) { return w->end(); }, m_visibleWords);
    if (m_showStrip)
        prepareSymbols();
}

void ZNVideoScrollingTextCharacterController::prepareSymbols()
{
    // Checked here too, since syncDetectionSymbolOptions calls this without going through
    // prepareWords.
    if (!m_prepared)
        return;
    RhythmoBand::visibleSpans(
        m_symbols, m_maxSymbolDuration, m_startTime, m_endTime,
        [](const ZNDetectionSymbol* d) { return d->startTime(); },
        [](const ZNDetectionSymbol* d) { return d->endTime(); }, m_visibleSymbols);
}

bool ZNVideoScrollingTextCharacterController::visible() const
{
    // Markers alone keep a band visible. Hiding the strip empties their list, so they count only
    // while it is shown.
    return m_show && (!m_visibleWords.empty() || !m_visibleSymbols.empty());
}

RhythmoBand::ScrollFrame ZNVideoScrollingTextCharacterController::scrollFrame() const
{
    RhythmoBand::ScrollFrame f;
    // Without an overlay the frame keeps its defaults, with a width of 0.
    if (!m_overlay)
        return f;
    f.pointsPerSecond = double(m_overlay->textScrollPointsPerSecond());
    f.triggerPosition = m_overlay->triggerPosition();
    f.startTime = m_startTime;
    f.endTime = m_endTime;
    f.currentTime = m_currentTime;
    f.width = m_overlay->mainLayer() ? m_overlay->mainLayer()->bounds().width() : 0;
    const ZNVideoOverlayDataController* data = m_overlay->dataController();
    // A stored direction of 1 means right to left; other values scroll the usual way.
    f.rightToLeft = data && data->scrollDirection() == 1;
    return f;
}

double ZNVideoScrollingTextCharacterController::barHeight() const
{
    const ZNProjectSetting* s = setting();
    // The size is a fraction of the overlay's height: 0.1 on a height of 720 gives a band of 72.
    // Unset, it gives a height of 0.
    const double height = s ? double(float(s->videoScrollTextBarSize().value_or(0))) : 0.0;
    const double overlayHeight = m_overlay && m_overlay->mainLayer() ? m_overlay->mainLayer()->bounds().height() : 0;
    return height * overlayHeight;
}

// Places the band on its row and then everything inside it. Unlike scrollFrame, it needs an
// overlay.
void ZNVideoScrollingTextCharacterController::layoutWithIndex(int row)
{
    auto tx = m_overlay->layoutTransaction(m_scene->textController());
    const QRectF scene = m_scene->layer()->frame();
    const ZNProjectSetting* s = setting();
    const std::optional<qint64> mode = s ? s->videoScrollTextAltitudeMode() : std::nullopt;
    // Only a stored mode of 1 uses the band's own altitude; an unset or other value stacks the
    // bands by row.
    const bool automatic = !mode || *mode != 1;
    const double bar = barHeight();
    const double y = RhythmoBand::bandY(row, bar, m_altitude, scene.height(), automatic);
    // Only over the scene's own times; its bounds keep the overlay's x, so words and trigger
    // stand where they would on a band as wide as the overlay.
    RhythmoBand::ScrollFrame f = scrollFrame();
    // Measured on the scene layer, as the band's frame is given in that layer's coordinates.
    f.width = scene.width();
    const RhythmoBand::BandExtent extent = RhythmoBand::bandExtent(f, m_scene->span().from, m_scene->span().to);
    m_layer->setFrame(QRectF(extent.x, y, extent.width, bar));
    // An extent from 300, 400 wide, gets bounds that start at 300, so a word placed at 350 appears
    // 50 points into the band.
    m_layer->setBounds(QRectF(extent.x, 0, extent.width, bar));
    // Recycling first lets words that just came into view take the layers of those that left.
    recycleCurrentWordLayers();
    layoutWords(false);
    // Last, because the trigger takes its height from the bounds set above.
    layoutTrigger();
}

// ------------------------------------------------------------------------------- layer pools

void ZNVideoScrollingTextCharacterController::insertBelowTrigger(const LayerPtr& layer)
{
    if (m_triggerLayer) {
        // Later sublayers are drawn on top. Inserting at the trigger's own index pushes it up by
        // one: words at 0 and 1 with the trigger at 2 become three words with the trigger at 3.
        const auto& subs = m_layer->sublayers();
        const auto at = std::find(subs.begin(), subs.end(), m_triggerLayer);
        m_layer->insertSublayer(layer, int(at - subs.begin()));
    } else {
        m_layer->addSublayer(layer);
    }
}

std::shared_ptr<ZNWordLayer> ZNVideoScrollingTextCharacterController::dequeueWordLayer(ZNWord* word, bool& reposition)
{
    // A word that already has a layer keeps it and is free to glide; reposition tells the caller
    // which case it was.
    for (const auto& l : m_wordLayers)
        if (l->word() == word) {
            reposition = false;
            return l;
        }
    std::shared_ptr<ZNWordLayer> layer;
    if (!m_recycledWordLayers.empty()) {
        // A recycled layer needs no look of its own here, since font, colour and mode changes are
        // applied to recycled layers too.
        layer = std::move(m_recycledWordLayers.back());
        m_recycledWordLayers.pop_back();
    } else {
        // A new layer has missed all earlier changes, so it is given the present look in full.
        layer = ZNWordLayer::create();
        layer->setAnchorPoint({0, 0});
        layer->setTextFont(m_font);
        layer->setTextColor(wordColour());
        const ZNProjectSetting* s = setting();
        layer->setHighlightColor(s ? s->videoScrollTextHighlightColorAsSystemColor() : QColor(255, 255, 0));
        layer->setDetectionMode(m_detectionMode);
    }
    // A recycled layer that gets its former word back keeps its picture, as setWord ignores an
    // equal pointer.
    layer->setWord(word);
    m_wordLayers.push_back(layer);
    insertBelowTrigger(layer);
    reposition = true;
    return layer;
}

std::shared_ptr<ZNDetectionSymbolLayer>
ZNVideoScrollingTextCharacterController::dequeueSymbolLayer(ZNDetectionSymbol* symbol, bool& reposition)
{
    for (const auto& l : m_symbolLayers)
        if (l->detectionSymbol() == symbol) {
            reposition = false;
            return l;
        }
    std::shared_ptr<ZNDetectionSymbolLayer> layer;
    if (!m_recycledSymbolLayers.empty()) {
        layer = std::move(m_recycledSymbolLayers.back());
        m_recycledSymbolLayers.pop_back();
    } else {
        // The tint is left to layoutDetectionSymbol, which sets it on a layer that differs.
        layer = ZNDetectionSymbolLayer::create();
        layer->setAnchorPoint({0, 0});
    }
    layer->setDetectionSymbol(symbol);
    // setDetectionSymbol does not mark the layer itself, so without this a reused layer would show
    // its former marker.
    layer->setNeedsDisplay();
    m_symbolLayers.push_back(layer);
    insertBelowTrigger(layer);
    reposition = true;
    return layer;
}

// Takes layers out of use when their word is no longer visible. Those still visible stay attached,
// so they keep their picture and glide on from where they are.
void ZNVideoScrollingTextCharacterController::recycleCurrentWordLayers()
{
    for (auto it = m_wordLayers.begin(); it != m_wordLayers.end();) {
        if (contains(m_visibleWords, (*it)->word())) {
            ++it;
            continue;
        }
        (*it)->removeFromSuperlayer();
        // Moved to the recycled list before the erase, which leaves an empty pointer to remove and
        // returns the next position.
        m_recycledWordLayers.push_back(std::move(*it));
        it = m_wordLayers.erase(it);
    }
    recycleCurrentDetectionSymbolLayers();
}

void ZNVideoScrollingTextCharacterController::recycleCurrentDetectionSymbolLayers()
{
    // Once the visible markers are cleared this frees every marker layer, which is how the strip
    // is emptied when it is hidden.
    for (auto it = m_symbolLayers.begin(); it != m_symbolLayers.end();) {
        if (contains(m_visibleSymbols, (*it)->detectionSymbol())) {
            ++it;
            continue;
        }
        (*it)->removeFromSuperlayer();
        m_recycledSymbolLayers.push_back(std::move(*it));
        it = m_symbolLayers.erase(it);
    }
}

void ZNVideoScrollingTextCharacterController::layoutWords(bool forceRedraw)
{
    for (ZNWord* word : m_visibleWords)
        layoutWord(word, forceRedraw);
    // Marker layers are made only while the strip is shown.
    if (m_showStrip)
        for (ZNDetectionSymbol* symbol : m_visibleSymbols)
            layoutDetectionSymbol(symbol);
}

void ZNVideoScrollingTextCharacterController::layoutWord(ZNWord* word, bool forceRedraw)
{
    bool reposition = false;
    const std::shared_ptr<ZNWordLayer> layer = dequeueWordLayer(word, reposition);
    // A layer newly given a word jumps to its place instead of sliding from its old one.
    auto tx = reposition ? LayerTransaction::disabled() : m_overlay->layoutTransaction(m_scene->textController());
    const RhythmoBand::SpanPlacement p = RhythmoBand::placeSpan(scrollFrame(), word->startTime(), word->durationTime());
    // An untimed word has no place: hidden, so a pooled layer shows no other word's old place.
    layer->setHidden(p.width <= 0);
    // The transaction opened above lasts to the end of the function, so it covers the frame as
    // well as this hiding.
    if (p.width <= 0)
        return;
    const RhythmoBand::BandAreas areas = RhythmoBand::bandAreas(barHeight(), m_showStrip, m_symbolHeightRatio);
    layer->setFrame(QRectF(p.x, 0, p.width, areas.wordHeight));
    if (forceRedraw)
        layer->setNeedsDisplay();
    // Lit strictly after the start and never unlit by the word's end: a word starting at 2.0
    // seconds is plain at 2.0 and lit at any later time, until playback goes back.
    layer->setHighlight(word->startTime() < m_currentTime);
}

void ZNVideoScrollingTextCharacterController::layoutDetectionSymbol(ZNDetectionSymbol* symbol)
{
    bool reposition = false;
    const std::shared_ptr<ZNDetectionSymbolLayer> layer = dequeueSymbolLayer(symbol, reposition);
    // Markers move in steps even when their layer is kept, unlike words.
    auto tx = LayerTransaction::disabled();
    layer->setBackgroundColor(m_symbolBackgroundColour);
    // Compared first, so that a tick with the same colour costs no redraw.
    if (layer->tintColour() != m_symbolColour) {
        layer->setTintColour(m_symbolColour);
        layer->setNeedsDisplay();
    }
    const RhythmoBand::SpanPlacement p =
        RhythmoBand::placeSpan(scrollFrame(), symbol->startTime(), symbol->durationTime());
    layer->setHidden(p.width <= 0);
    if (p.width <= 0)
        return;
    // The strip is taken as shown because layoutWords comes here only when it is. The marker
    // stands right above the word area, y pointing up.
    const RhythmoBand::BandAreas areas = RhythmoBand::bandAreas(barHeight(), true, m_symbolHeightRatio);
    layer->setFrame(QRectF(p.x, areas.wordHeight, p.width, areas.stripHeight));
}

// ------------------------------------------------------------------------------- trigger

void ZNVideoScrollingTextCharacterController::syncTrigger()
{
    // Creates or removes the bar when the setting differs from what is there, so repeated calls
    // change nothing.
    const ZNProjectSetting* s = setting();
    if (s && s->videoShowTrigger().value_or(false)) {
        if (m_triggerLayer)
            return;
        m_triggerLayer = ZNVideoOverlayBaseLayer::create();
        m_triggerLayer->setAnchorPoint({0, 0});
        m_triggerLayer->setName(QStringLiteral("trigger"));
        // Added on top of the words present; insertBelowTrigger keeps later ones beneath it.
        m_layer->addSublayer(m_triggerLayer);
        // A first colour only: syncTriggerColor below replaces it with the setting's.
        m_triggerLayer->setBackgroundColor(Qt::red);
        m_triggerLayer->setOpacity(0.9);
        layoutTrigger();
        syncTriggerColor();
    } else if (m_triggerLayer) {
        m_triggerLayer->removeFromSuperlayer();
        m_triggerLayer.reset();
    }
}

void ZNVideoScrollingTextCharacterController::layoutTrigger()
{
    if (!m_triggerLayer)
        return;
    const ZNProjectSetting* s = setting();
    const double width = s ? double(float(s->videoTriggerWidth().value_or(0))) : 0.0;
    RhythmoBand::ScrollFrame f = scrollFrame();
    f.width = m_scene->layer()->frame().width(); // the band's bounds are in the overlay's x
    auto tx = LayerTransaction::disabled();
    // The bar spans the height of the band's bounds, so this must run again after they change.
    m_triggerLayer->setFrame(QRectF(RhythmoBand::triggerBarX(f, width), 0, width, m_layer->bounds().height()));
}

void ZNVideoScrollingTextCharacterController::syncTriggerColor()
{
    const ZNProjectSetting* s = setting();
    if (m_triggerLayer && s)
        m_triggerLayer->setBackgroundColor(s->videoTriggerColorAsSystemColor());
}

// ------------------------------------------------------------------------------- look

QColor ZNVideoScrollingTextCharacterController::wordColour() const
{
    // Coloured text gives the words the character's colour; syncBackgroundColor then gives the
    // band the text colour in exchange.
    if (m_useColouredText && m_character)
        return m_character->color();
    const ZNProjectSetting* s = setting();
    return s ? s->videoScrollTextColorAsSystemColor() : QColor(255, 255, 255);
}

void ZNVideoScrollingTextCharacterController::syncTextColor()
{
    const QColor text = wordColour();
    const ZNProjectSetting* s = setting();
    const QColor highlight = s ? s->videoScrollTextHighlightColorAsSystemColor() : QColor(255, 255, 0);
    // Both lists are covered, because a recycled layer is not coloured again when it is reused.
    for (const auto* pool : {&m_wordLayers, &m_recycledWordLayers})
        for (const auto& l : *pool) {
            l->setTextColor(text);
            l->setHighlightColor(highlight);
        }
}

void ZNVideoScrollingTextCharacterController::syncBackgroundColor()
{
    UserDefaults& defaults = m_overlay ? m_overlay->userDefaults() : UserDefaults::standard();
    const ZNProjectSetting* s = setting();
    const QColor text = s ? s->videoScrollTextColorAsSystemColor() : QColor(255, 255, 255);
    // The counterpart of wordColour: with coloured text on, the band is filled with the text
    // colour, otherwise with the character's, or black without a character.
    m_layer->characterColor = defaults.boolForKey(RhythmoBand::kColouredTextKey) ? text
                              : m_character                                      ? m_character->color()
                                                                                 : QColor(0, 0, 0);
    // characterColor is a plain field and shows only once syncLook has run.
    m_layer->syncLook();
}

void ZNVideoScrollingTextCharacterController::syncTransparency()
{
    const ZNProjectSetting* s = setting();
    const double transparency = s ? double(float(s->videoScrollTextBarTransparency().value_or(0))) : 0.0;
    auto tx = LayerTransaction::disabled();
    // The setting counts the other way round: a transparency of 0.25 is an opacity of 0.75.
    m_layer->setOpacity(1 - transparency);
}

// Runs on any change of the defaults, so it compares each value with its copy and lays out only
// when one differs.
void ZNVideoScrollingTextCharacterController::syncDetectionSymbolOptions()
{
    UserDefaults& defaults = m_overlay ? m_overlay->userDefaults() : UserDefaults::standard();
    const bool shown = defaults.boolForKey(RhythmoBand::kDetectionSymbolsShownKey);
    const bool detection = defaults.boolForKey(RhythmoBand::kDetectionModeKey);
    const double ratio = defaults.doubleForKey(RhythmoBand::kSymbolHeightRatioKey);
    bool changed = false;
    // Set outside the comparison: the constructor has already filled m_symbolHeightRatio, so on
    // the first run no difference is found and the layer would keep its own default.
    m_layer->symbolHeightRatio = ratio;
    if (ratio != m_symbolHeightRatio) {
        m_symbolHeightRatio = ratio;
        changed = true;
    }
    const QString colourHex = defaults.stringForKey(RhythmoBand::kSymbolColourKey);
    // The stored texts are compared, so a colour is parsed only when its text has changed.
    if (colourHex != m_symbolColourHex) {
        m_symbolColourHex = colourHex;
        m_symbolColour = colourOfText(colourHex, Qt::black);
        changed = true;
    }
    const QString backgroundHex = defaults.stringForKey(RhythmoBand::kSymbolBackgroundColourKey);
    if (backgroundHex != m_symbolBackgroundColourHex) {
        m_symbolBackgroundColourHex = backgroundHex;
        m_symbolBackgroundColour = colourOfText(backgroundHex, QColor(192, 192, 192));
        changed = true;
    }
    if (shown != m_showStrip || detection != m_detectionMode) {
        // The flag is set before the layout at the end, where layoutWords and layoutWord read it.
        m_showStrip = shown;
        m_detectionMode = detection;
        m_layer->symbolBandEnabled = shown;
        for (const auto* pool : {&m_wordLayers, &m_recycledWordLayers})
            for (const auto& l : *pool)
                l->setDetectionMode(detection);
        if (shown) {
            // prepareWords skips the markers while the strip is hidden, so their visible list has
            // to be filled now.
            prepareSymbols();
        } else {
            // Emptied first so that the recycling below takes all marker layers and visible()
            // stops counting them.
            m_visibleSymbols.clear();
            recycleCurrentDetectionSymbolLayers();
        }
        changed = true;
    }
    if (!changed)
        return;
    // The strip flag and ratio were written to plain fields of the layer, and this makes them
    // show.
    m_layer->syncLook();
    auto tx = LayerTransaction::disabled();
    layoutWords(true);
}

void ZNVideoScrollingTextCharacterController::didUpdateColouredTextSettings()
{
    UserDefaults& defaults = m_overlay ? m_overlay->userDefaults() : UserDefaults::standard();
    const bool coloured = defaults.boolForKey(RhythmoBand::kColouredTextKey);
    if (coloured == m_useColouredText)
        return;
    // Stored before the calls below, since wordColour reads this copy.
    m_useColouredText = coloured;
    syncTextColor();
    syncBackgroundColor();
}

} // namespace zn
