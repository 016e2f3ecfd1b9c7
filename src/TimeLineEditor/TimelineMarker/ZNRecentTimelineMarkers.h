#pragma once

#include <QColor>
#include <QDateTime>
#include <QTimeZone>
#include <QString>

#include <functional>
#include <vector>

namespace zn {

class UserDefaults;
class ZNTimelineMarking;

inline constexpr const char* kZNRecentMarkerTemplatesKey = "zn_mkr_recent_use";

// A remembered marker: a name and a colour, with when and how often it was used. Two templates
// with the same name and colour are the same template, whatever their dates and counts.
struct ZNTimelineMarkerTemplate {
    QString markingName;
    QColor markingColour;
    QDateTime createdAt = QDateTime::currentDateTimeUtc();
    QDateTime usedAt = QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc()); // never used: sorts last
    qint64 numberOfUsed = 0;

    void use();
    bool operator==(const ZNTimelineMarkerTemplate& other) const
    {
        return markingName == other.markingName && markingColour == other.markingColour;
    }
};

// The user's recently used markers, most recent first, at most 32, kept in the user defaults as
// JSON so that every project shares them. Main thread.
class ZNRecentTimelineMarkerController {
public:
    static constexpr std::size_t kMaximumTemplates = 32;

    explicit ZNRecentTimelineMarkerController(UserDefaults& defaults);
    static ZNRecentTimelineMarkerController& sharedInstance();

    // The stored list without blank names, in list order. Data that is not a list of templates
    // reads as an empty list (logged).
    std::vector<ZNTimelineMarkerTemplate> recentlyUsedMarkerTemplates() const;
    // The templates whose name holds text (letter case ignored, no patterns); all for none.
    std::vector<ZNTimelineMarkerTemplate> templatesMatching(const QString& text) const;
    // Remembers a marker's name and colour once; a known one keeps its count and date.
    void updateRecentlyUsedMarkerTemplatesWithMarker(const ZNTimelineMarking* marker);
    // One more use of the template, which becomes the most recent.
    void useTemplate(const ZNTimelineMarkerTemplate& chosen);
    void removeRecentlyUsedMarkerTemplate(const ZNTimelineMarkerTemplate* chosen);

    // Called after every change of the stored list.
    void setChangeHandler(std::function<void()> handler) { m_changed = std::move(handler); }

    // Usedat descending, then count descending, then creation descending; cut to 32.
    static void sortAndTrim(std::vector<ZNTimelineMarkerTemplate>& templates);
    static QByteArray serialise(const std::vector<ZNTimelineMarkerTemplate>& templates);
    // Strict: anything but an array of complete templates is an error.
    static bool parse(const QByteArray& json, std::vector<ZNTimelineMarkerTemplate>* out, QString* error);

private:
    void store(std::vector<ZNTimelineMarkerTemplate> templates);
    UserDefaults& m_defaults;
    std::function<void()> m_changed;
};

} // namespace zn
