#pragma once

#include <QPointer>
#include <QWidget>

namespace zn {

// A top-level window that can be made see-through (the video window derives from it). It is
// shown without taking the focus from the window the user works in.
class ZNTransparentEnableWindow : public QWidget {
    Q_OBJECT
public:
    explicit ZNTransparentEnableWindow(QWidget* parent = nullptr);

    bool useTransparentWindow() const { return m_useTransparentWindow; }
    // Non-opaque, no shadow; the background clear when on, the standard window colour when off.
    void setUseTransparentWindow(bool use);
    double backgroundColorAlpha() const { return m_backgroundColorAlpha; }
    // The current background colour with this alpha.
    void setBackgroundColorAlpha(double alpha);
    QColor backgroundColor() const;

    // The document window whose key commands work from this one too (play, stop, the menus'
    // keys); none: the keys stay here.
    QWidget* keyCommandWindow() const { return m_keyCommandWindow; }
    void setKeyCommandWindow(QWidget* window) { m_keyCommandWindow = window; }

private:
    void applyBackground(const QColor& color);

    bool m_useTransparentWindow = false;
    double m_backgroundColorAlpha = 1.0;
    QPointer<QWidget> m_keyCommandWindow;
};

} // namespace zn
