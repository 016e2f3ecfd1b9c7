/*
 * Lets overlay tests drive the real controller from fields they can set, without playback.
 * TestDefaults supplies preferences to ProjectDocument, which builds the model objects that
 * overlays read. FakeOverlayTransport owns the clock, and its tick() passes a time straight to the
 * registered observers. RecordingElements registers makers that hand out RecordingElement objects
 * sharing one journal, so a test can check the order of calls across elements. It has to exist
 * before the controller asks for its elements, and its journal has to outlive them.
 */
#pragma once

// A document with a project, a transport and clock that tests set by hand, and elements that
// write every call into one journal.

#include "Common/Defaults/FactoryDefaultsTable.h"
#include "Common/ZNDefaultsKeys.h"
#include "Document/Document.h"
#include "Models/ZNDetectionSymbol.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectSetting.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/Clock.h"
#include "Platform/UserDefaults.h"
#include "Support/TestUtil.h"
#include "VideoOverlays/ZNVideoOverlayBaseLayer.h"
#include "VideoOverlays/ZNVideoOverlayController.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>

namespace zn::test {

// User defaults of the test's own with the factory values registered.
class TestDefaults {
public:
    TestDefaults() : defaults(dir.filePath(QStringLiteral("defaults.ini")))
    {
        // Keys without a valid factory value are left out, so reading one of them finds no
        // registered value.
        QVariantMap factory;
        for (const ZNPreferenceKey& key : preferenceKeyTable())
            if (key.factoryValue.isValid())
                factory.insert(key.key, key.factoryValue);
        defaults.registerDefaults(factory);
    }
    // Declared before defaults because the constructor builds the settings path from it.
    // Destruction runs in reverse, so the directory is removed after the defaults are gone.
    QTemporaryDir dir;
    UserDefaults defaults;
};

// A new project in a document.
class ProjectDocument {
public:
    // The document is given the address of the defaults, so the caller declares them first and
    // keeps them alive longer than this object.
    explicit ProjectDocument(UserDefaults& defaults) : document(&defaults)
    {
        // Loading and draining the pending events come first. The context, project, setting and
        // language pointers below are read once and kept, so they have to be taken from the
        // finished document.
        document.windowControllerDidLoadNib();
        drainEvents();
        context = document.managedObjectContext();
        project = document.project();
        setting = project->currentSetting();
        language = ZNLanguage::currentDefaultLanguageInContext(context);
    }
    ~ProjectDocument() { document.close(); }

    ZNScene* scene(double start)
    {
        auto* s = context->insert<ZNScene>();
        s->setProject(project);
        s->setStart(start);
        return s;
    }
    // The start goes on the filmed line and the duration on its spoken line, whose offset is 0. A
    // call with 10 and 1 therefore describes speech from 10 s to 11 s. The reload comes last, when
    // both objects are complete and linked.
    ZNFilmedLine* line(ZNScene* scene, double start, double duration)
    {
        auto* l = context->insert<ZNFilmedLine>();
        l->setParent(scene);
        l->setProject(project);
        l->setStart(start);
        auto* spoken = context->insert<ZNSpokenLine>();
        spoken->setParent(l);
        spoken->setProject(project);
        spoken->setLanguage(language);
        spoken->setStartOffset(0.0);
        spoken->setDuration(duration);
        project->reloadFilmedLines(); // as the script editor does after a change of lines
        return l;
    }
    // Unlike scenes and lines, a symbol is given no project or parent here, just its times.
    ZNDetectionSymbol* symbol(double start, double duration)
    {
        auto* s = context->insert<ZNDetectionSymbol>();
        s->setStart(start);
        s->setDuration(duration);
        return s;
    }

    Document document;
    ObjectContext* context = nullptr;
    ZNProject* project = nullptr;
    ZNProjectSetting* setting = nullptr;
    ZNLanguage* language = nullptr;
};

class FakeOverlayClock final : public ZNOverlayClock {
public:
    void addObserver(ZNOverlayClockObserver* o) override
    {
        // Adding the same observer twice keeps one entry, so a tick reaches it once.
        if (std::find(observers.begin(), observers.end(), o) == observers.end())
            observers.push_back(o);
    }
    void removeObserver(ZNOverlayClockObserver* o) override
    {
        observers.erase(std::remove(observers.begin(), observers.end(), o), observers.end());
    }
    bool isVideoPlaying() const override { return playing; }
    double animationUpdateRate() const override { return 1.0 / 60; }
    void tick(ZNPlayerTime time)
    {
        // Walks a copy of the list, because an observer may add or remove observers from inside
        // the callback, which would invalidate iterators into the original. One removed during a
        // tick can still be called in that tick, so it has to stay alive until the tick ends.
        for (auto* o : std::vector(observers))
            o->overlayClockDidPerformMainUpdate(time);
    }
    std::vector<ZNOverlayClockObserver*> observers;
    bool playing = false;
};

class FakeOverlayTransport final : public ZNOverlayTransport {
public:
    // Reads the clock's flag, so setting clockFake.playing changes the answer of transport and
    // clock together and the two can't disagree.
    bool isPlaying() const override { return clockFake.playing; }
    double videoLatencyTime() const override { return latency; }
    double startTimeOffset() const override { return offset; }
    double currentTime() const override { return time; }
    std::shared_ptr<ZNTimeCodeOption> timeCodeOption() const override { return nullptr; }
    std::vector<ZNFilmedLine*> currentlySelectedFilmedLines() const override { return selection; }
    bool assetHasVideoTrack() const override { return hasVideo; }
    ZNOverlayClock* clock() override { return &clockFake; }
    std::optional<std::int64_t> hostTimeOfTime(double t) const override
    {
        if (!hostTimeOfZero)
            return std::nullopt;
        // Seconds become nanoseconds, rounded to the nearest. With hostTimeOfZero at 1,000,000,000
        // a time of 2.5 s gives 3,500,000,000.
        return *hostTimeOfZero + std::llround(t * 1e9);
    }
    // With host times told, sound is taken into the film's.
    bool mixIntoFilmSound(std::shared_ptr<AudioMixIn> in) override
    {
        // Refusing leaves mixedIn as it was and tells the caller that the film's sound won't carry
        // its audio. An accepted object replaces the one held before.
        if (!hostTimeOfZero)
            return false;
        mixedIn = std::move(in);
        return true;
    }

    FakeOverlayClock clockFake;
    std::optional<std::int64_t> hostTimeOfZero; // the host time (ns) at which time 0 plays; none: untold
    std::shared_ptr<AudioMixIn> mixedIn;
    double latency = 0;
    double offset = 0;
    double time = 0;
    bool hasVideo = true;
    std::vector<ZNFilmedLine*> selection;
};

// Writes "<element> <call>" into the journal for every call the controller makes.
class RecordingElement final : public ZNVideoOverlayElement {
public:
    // The journal is kept by reference and has to outlive the element. The layers are created here
    // once, so layers() returns the same objects on each call.
    RecordingElement(QString name, QStringList& journal, int layerCount = 1)
        : m_name(std::move(name)), m_journal(journal)
    {
        for (int i = 0; i < layerCount; ++i)
            m_layers.push_back(ZNVideoOverlayBaseLayer::create());
    }
    void setOverlayController(ZNVideoOverlayController* c) override
    {
        controller = c;
        log(QStringLiteral("setOverlayController"));
    }
    std::vector<LayerPtr> layers() const override { return m_layers; }
    void layout() override
    {
        // Needs the controller, so setOverlayController has to come before any layout. The
        // transaction stays open until the function returns, and animationsEnabled() is read
        // inside it to record whether this layout would animate.
        auto tx = controller->layoutTransaction(this);
        animatedLayout = LayerTransaction::animationsEnabled();
        log(QStringLiteral("layout"));
    }
    void prepareForTime(std::optional<double> s, std::optional<double> e, std::optional<double> c) override
    {
        // The journal entry carries no times. These fields hold those of the latest call, and an
        // empty optional is kept as empty.
        start = s;
        end = e;
        current = c;
        log(QStringLiteral("prepare"));
    }
    void reload() override { log(QStringLiteral("reload")); }
    void play() override { log(QStringLiteral("play")); }
    void pause() override { log(QStringLiteral("pause")); }
    void willUpdateData() override { log(QStringLiteral("willUpdateData")); }
    void didUpdateData() override { log(QStringLiteral("didUpdateData")); }
    void setSelectedFilmLines(const std::vector<ZNFilmedLine*>&) override { log(QStringLiteral("setSelected")); }
    void selectFilmLines(const std::vector<ZNFilmedLine*>&) override { log(QStringLiteral("select")); }
    bool animatesWhilePlaying() const override { return glides; }
    // The default hitArea is a null rectangle, which contains no point, so an element can't be hit
    // until a test gives it an area.
    bool containsPoint(const QPointF& p) const override { return hitArea.contains(p); }
    QRectF popoverRect(const QPointF&) const override { return hitArea; }
    // Gives null when no part was set or when the layer has since been destroyed, as the element
    // doesn't keep it alive.
    LayerPtr layerAtPoint(const QPointF&) const override { return part.lock(); }
    QRectF rectOfPart(const Layer& l) const override { return l.frame(); }
    void setTimeCode(double seconds) override
    {
        timeCode = seconds;
        log(QStringLiteral("setTimeCode"));
    }

    ZNVideoOverlayController* controller = nullptr;
    std::optional<double> start, end, current, timeCode;
    bool glides = false;
    bool animatedLayout = false;
    QRectF hitArea;
    std::weak_ptr<Layer> part;

private:
    void log(const QString& call) { m_journal << m_name + QLatin1Char(' ') + call; }
    QString m_name;
    QStringList& m_journal;
    std::vector<LayerPtr> m_layers;
};

inline const char* elementName(ZNOverlayElementKind kind)
{
    // Indexed by the enum's value, so the order has to follow ZNOverlayElementKind and a new kind
    // needs a name at its position. The names contain no spaces because order() cuts an entry at
    // its first space.
    static const char* names[] = {"band",      "timecode", "waveform", "preview",      "countdown", "ruler",
                                  "streamers", "masks",    "progress", "teleprompter", "record",    "playback"};
    return names[int(kind)];
}

// Registers recording elements for every kind while it lives; they are reachable by kind.
class RecordingElements {
public:
    RecordingElements()
    {
        for (int i = 0; i < kZNOverlayElementCount; ++i) {
            const auto kind = ZNOverlayElementKind(i);
            // The maker captures this, so the object has to stay at its address while registered.
            // The destructor unregisters the makers for the same reason.
            ZNVideoOverlayElements::registerMaker(kind, [this, kind] {
                auto e = std::make_unique<RecordingElement>(QString::fromLatin1(elementName(kind)), journal,
                                                            kind == ZNOverlayElementKind::LinePreview ? 3 : 1);
                // A plain pointer to the latest element of this kind; the caller of the maker owns
                // it. It isn't cleared when the element dies, so use it just while the owner
                // lives.
                made[std::size_t(kind)] = e.get();
                return e;
            });
        }
    }
    ~RecordingElements()
    {
        for (int i = 0; i < kZNOverlayElementCount; ++i)
            ZNVideoOverlayElements::unregisterMaker(ZNOverlayElementKind(i));
    }
    RecordingElement* operator[](ZNOverlayElementKind kind) const { return made[std::size_t(kind)]; }
    // The journal's entries with this call, as element names in order.
    QStringList order(const QString& call) const
    {
        // The space before the call makes it match as a whole word: "layout" finds "band layout"
        // and yields "band", while "UpdateData" doesn't match "band willUpdateData". An element
        // called twice is listed twice.
        QStringList out;
        for (const QString& entry : journal)
            if (entry.endsWith(QLatin1Char(' ') + call))
                out << entry.section(QLatin1Char(' '), 0, 0);
        return out;
    }

    QStringList journal;
    // Null for a kind until its maker has run.
    std::array<RecordingElement*, kZNOverlayElementCount> made{};
};

// Every element switched on in the settings and defaults.
inline void switchEverythingOn(ZNProjectSetting* s, UserDefaults& defaults)
{
    s->setVideoShowScrollLines(true);
    s->setVideoShowTimeCode(true);
    s->setVideoShowWaveForm(true);
    s->setVideoShowRuler(true);
    s->setVideoLinePreviewMode(1);
    s->setVideoCountdownMode(1);
    s->setVideoStreamerLineMode(1);
    s->setVideoMaskLineMode(1);
    s->setVideoProgressLineMode(1);
    s->setVideoTelepromptLineMode(1);
    s->setVideoRecordIndicatorShow(true);
    // This switch is stored in the user defaults and not in the project setting, which is why the
    // function needs both.
    defaults.setInteger(QStringLiteral("zn_playback_progress_show_option"), 1);
}

} // namespace zn::test
