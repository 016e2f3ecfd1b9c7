#pragma once

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QWidget>

#include <functional>

#include <QColorDialog>
#include <QFontDialog>

namespace zn {

class ZNProjectSetting;

// The base of the element settings popovers' content: font and colour panels that belong to
// it, and the end of any edit when the popover closes.
class ZNVideoOverlaySettingViewController : public QWidget {
    Q_OBJECT
public:
    explicit ZNVideoOverlaySettingViewController(ZNProjectSetting* setting = nullptr, QWidget* parent = nullptr);
    ~ZNVideoOverlaySettingViewController() override;

    ZNProjectSetting* projectSetting() const { return m_setting; }
    // Runs just before the popover closes: panels detached and closed, text fields disabled.
    void cancelEdit();
    // The shared font panel (the font dialog), aimed at this controller; the choice goes to done.
    void chooseFont(const QFont& current, std::function<void(const QFont&)> done);
    // The colour panel with alpha.
    void chooseColor(const QColor& current, std::function<void(const QColor&)> done);
    QFontDialog* fontPanel() const { return m_fontPanel; }
    QColorDialog* colorPanel() const { return m_colorPanel; }

private:
    ZNProjectSetting* m_setting = nullptr;
    QPointer<QFontDialog> m_fontPanel;
    QPointer<QColorDialog> m_colorPanel;
};

// A frameless tool window beside a rectangle of the event view; only the overlay controller
// closes it.
class ZNVideoOverlayPopover : public QWidget {
    Q_OBJECT
public:
    enum class Edge { Top, Left };
    explicit ZNVideoOverlayPopover(QWidget* content, QWidget* anchorView);
    ~ZNVideoOverlayPopover() override;

    QWidget* content() const { return m_content; }
    // Shows (or moves) the popover beside the rectangle, given in the anchor view's coordinates.
    void showRelativeTo(const QRectF& rectInView, Edge edge);
    QRectF positioningRect() const { return m_rect; }
    Edge preferredEdge() const { return m_edge; }
    void closePopover();

private:
    QWidget* m_content = nullptr;
    QPointer<QWidget> m_anchorView;
    QRectF m_rect;
    Edge m_edge = Edge::Top;
};

} // namespace zn
