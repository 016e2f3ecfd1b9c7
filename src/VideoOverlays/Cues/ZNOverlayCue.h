#pragma once

#include "Platform/NotificationCenter.h"
#include "VideoOverlays/ZNVideoOverlayElement.h"

#include <QColor>
#include <QObject>
#include <QRectF>

#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace zn {

class UserDefaults;
class ZNFilmedLine;
class ZNLanguage;
class ZNProjectSetting;
class ZNSpokenLine;

// What every cue element over the picture shares: the weak owner, its settings, the bounds of
// the root layer and the notifications it follows. Main thread.
class ZNOverlayCue : public ZNVideoOverlayElement {
public:
    ~ZNOverlayCue() override;

    void setOverlayController(ZNVideoOverlayController* controller) override;
    ZNVideoOverlayController* overlayController() const { return m_overlay; }

protected:
    // After the owner is set.
    virtual void didAttach() { }
    ZNProjectSetting* setting() const;
    UserDefaults& defaults() const;
    // The bounds of the overlays' root layer; empty without one.
    QRectF mainBounds() const;
    ZNLanguage* language() const;
    // The data window's spoken lines.
    std::vector<ZNSpokenLine*> dataLines() const;
    double scrollPointsPerSecond() const;
    // Asks the host view to paint the layers again (changes outside a tick).
    void redraw() const;
    int scrollDirection() const;

    // A settings group's notification; ownOnly: only for this document's settings.
    void observeGroup(quint32 group, bool ownOnly, std::function<void()> handler);
    void observeDefaults(std::function<void()> handler);
    // A notification of that name from any sender.
    void observe(const QString& name, std::function<void()> handler);

private:
    bool isOwnSetting(const Notification& notification) const;

    ZNVideoOverlayController* m_overlay = nullptr;
    std::vector<ScopedObserver> m_observers;
    QObject m_context;
};

// A cue that picks lines from the selection or the data window for the time window.
class ZNLineCue : public ZNOverlayCue {
public:
    void prepareForTime(std::optional<double> start, std::optional<double> end, std::optional<double> current) override;
    void reload() override;
    void setSelectedFilmLines(const std::vector<ZNFilmedLine*>& lines) override { m_selection = lines; }
    void selectFilmLines(const std::vector<ZNFilmedLine*>& lines) override;

protected:
    // Chooses the lines for the stored window and selection.
    virtual void prepareLine() = 0;

    std::vector<ZNFilmedLine*> m_selection;
    double m_startTime = 0, m_endTime = 0, m_currentTime = 0;
};

// The line-choosing rules the line-based cues share.
namespace ZNCueLines {

// The earliest start and latest end of selected lines. An empty selection gives an empty
// stretch (start above end).
struct Stretch {
    double start = std::numeric_limits<double>::max();
    double end = std::numeric_limits<double>::lowest();
    bool contains(double t) const { return t >= start && t <= end; }
};
Stretch selectionStretch(const std::vector<ZNFilmedLine*>& lines);
// The first spoken line of a filmed line in the language that is shown over the picture;
// hideDone: none for a done line.
ZNSpokenLine* overlayLineOf(const ZNFilmedLine* line, const ZNLanguage* language, bool hideDone);
// The lines of the selection in the overlay's language, or the data window's lines, that
// are shown over the picture (and not done when done lines are hidden).
std::vector<ZNSpokenLine*> candidates(bool selectionMode, const std::vector<ZNFilmedLine*>& selection,
                                      const std::vector<ZNSpokenLine*>& data, const ZNLanguage* language,
                                      bool hideDone);
bool isDone(const ZNSpokenLine* line);
double start(const ZNSpokenLine* line);
double end(const ZNSpokenLine* line);
QColor characterColour(const ZNSpokenLine* line);
QString characterName(const ZNSpokenLine* line);

} // namespace ZNCueLines

// Registers the makers of the cue elements built here.
void registerOverlayCueElements();

} // namespace zn
