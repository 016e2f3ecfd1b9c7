#pragma once

#include "TimeLineEditor/TimelineMarker/ZNRecentTimelineMarkers.h"

#include <QFrame>

#include <vector>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace zn {

class ZNTimelineMarking;

// A marker's popover: its name, its colour, the recent markers to pick from (searchable) and a
// remove button. A popup: a click outside closes it.
class ZNTimelineMarkerPopover final : public QFrame {
    Q_OBJECT
public:
    ZNTimelineMarkerPopover(ZNTimelineMarking* marker, ZNRecentTimelineMarkerController& recent, QWidget* parent);

    static const std::vector<QColor>& swatchColours();
    QLineEdit* nameField() const { return m_name; }
    QLineEdit* searchField() const { return m_search; }
    QListWidget* recentList() const { return m_list; }
    QPushButton* removeButton() const { return m_remove; }
    // Enabled while a recent marker is chosen in the list.
    QPushButton* forgetButton() const { return m_forget; }
    // Fills the list from the recent markers that match the search.
    void reloadRecentlyUsedMarkerTemplates();
    // Picks the recent marker in row: the marker takes its name and colour, and the popover closes.
    void chooseRow(int row);
    void setColour(const QColor& colour);

signals:
    void markerEdited();
    void removeRequested();
    void closed();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    ZNTimelineMarking* m_marker;
    ZNRecentTimelineMarkerController& m_recent;
    std::vector<ZNTimelineMarkerTemplate> m_shown;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_search = nullptr;
    QListWidget* m_list = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_forget = nullptr;
};

} // namespace zn
