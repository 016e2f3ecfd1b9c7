#pragma once

#include "VideoOverlays/ZNVideoOverlaySettingViewController.h"

#include <QColor>

class QPushButton;
class QSlider;
class QDoubleSpinBox;

namespace zn {

class UserDefaults;

// The band's popover: the band font (a project setting) and the phonic markers' strip size and
// colours (user defaults).
class ZNVideoOverlayScrollingTextSettingController : public ZNVideoOverlaySettingViewController {
    Q_OBJECT
public:
    // defaults: the standard user defaults when null.
    explicit ZNVideoOverlayScrollingTextSettingController(ZNProjectSetting* setting, UserDefaults* defaults = nullptr,
                                                          QWidget* parent = nullptr);

    // Unset: black and light grey.
    QColor symbolColor() const;
    void setSymbolColor(const QColor& colour);
    QColor symbolBackgroundColor() const;
    void setSymbolBackgroundColor(const QColor& colour);

    // Opens the font panel on the band's present font.
    void didClickChangeFont();
    // The font panel's choice: stored as the band font, and announced as "rb_font_changed".
    void changeFont(const QFont& font);

    QPushButton* fontButton() const { return m_fontButton; }
    QPushButton* symbolColorWell() const { return m_symbolColorWell; }
    QPushButton* symbolBackgroundColorWell() const { return m_symbolBackgroundColorWell; }
    QSlider* phonicMarkerSizeSlider() const { return m_sizeSlider; }
    QDoubleSpinBox* phonicMarkerSizeField() const { return m_sizeField; }

private:
    void syncWells();
    void setRatio(double ratio);

    UserDefaults* m_defaults = nullptr;
    QPushButton* m_fontButton = nullptr;
    QPushButton* m_symbolColorWell = nullptr;
    QPushButton* m_symbolBackgroundColorWell = nullptr;
    QSlider* m_sizeSlider = nullptr;
    QDoubleSpinBox* m_sizeField = nullptr;
};

} // namespace zn
