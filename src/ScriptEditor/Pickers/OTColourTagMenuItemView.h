#pragma once

#include "ScriptEditor/Pickers/OTColourTag.h"

#include <QWidget>
#include <QWidgetAction>

#include <limits>
#include <optional>

namespace zn {

// The row of colour-tag circles inside one context-menu item: the circle under the pointer is
// marked, and releasing the mouse over the row performs the item's action, which reads
// indexOfSelectedColourTag.
class OTColourTagMenuItemView : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kNotFound = std::numeric_limits<qint64>::max();

    explicit OTColourTagMenuItemView(QAction* item, QWidget* parent = nullptr);

    const std::vector<OTColourTag>& colourTags() const { return m_colourTags; }
    void setColourTags(std::vector<OTColourTag> tags);
    qint64 indexOfSelectedColourTag() const { return m_selected; }
    void setIndexOfSelectedColourTag(qint64 index);
    // Empty until the tags are set; laid out for the size the view has then.
    const std::optional<std::vector<QRectF>>& colourTagBounds() const { return m_bounds; }
    void updateColourTagBounds();
    qint64 indexOfTagAtPoint(const QPointF& point) const;

    QSize sizeHint() const override { return {200, 30}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QAction* m_item = nullptr;
    std::vector<OTColourTag> m_colourTags;
    std::optional<std::vector<QRectF>> m_bounds;
    qint64 m_selected = kNotFound;
};

// The context-menu item that shows the colour tags; triggered with the chosen tag's index.
class OTColourTagMenuAction : public QWidgetAction {
    Q_OBJECT
public:
    explicit OTColourTagMenuAction(QObject* parent = nullptr);
    // The tag under the pointer in the shown row, kNotFound when none.
    qint64 indexOfSelectedColourTag() const;

protected:
    QWidget* createWidget(QWidget* parent) override;
};

} // namespace zn
