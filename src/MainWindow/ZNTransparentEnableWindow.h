#pragma once

#include <QWidget>

namespace zn {

// A top-level window that can be made see-through (the video window derives from it).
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

private:
    void applyBackground(const QColor& color);

    bool m_useTransparentWindow = false;
    double m_backgroundColorAlpha = 1.0;
};

} // namespace zn
