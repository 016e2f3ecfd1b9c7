#pragma once

#include <QToolButton>

namespace zn {

class ZNRightClickAwareButton;

// What a button's target implements to hear right clicks.
class ZNRightClickAwareButtonTarget {
public:
    virtual ~ZNRightClickAwareButtonTarget() = default;
    virtual void rightButtonDidClick(ZNRightClickAwareButton* button) = 0;
};

// A button that also reports right clicks: pressed looking while the right button is down
// inside it; a release inside tells the target (and emits rightButtonClicked), outside nothing.
class ZNRightClickAwareButton : public QToolButton {
    Q_OBJECT
public:
    explicit ZNRightClickAwareButton(QWidget* parent = nullptr);

    void setRightClickTarget(ZNRightClickAwareButtonTarget* target) { m_target = target; }

signals:
    void rightButtonClicked(zn::ZNRightClickAwareButton* button);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ZNRightClickAwareButtonTarget* m_target = nullptr;
    bool m_rightTracking = false;
};

} // namespace zn
