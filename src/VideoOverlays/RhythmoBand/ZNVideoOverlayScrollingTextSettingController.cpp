/*
 * Builds the band's settings form and stores each choice as it is made. Strip ratio and colours go
 * to the user defaults, while the font family goes to the project setting and out as a
 * notification. The slider and the number field show one ratio, and setRatio keeps them equal and
 * stores it. The colour wells are repainted from the stored values, so they show what a later read
 * will return.
 */
#include "VideoOverlays/RhythmoBand/ZNVideoOverlayScrollingTextSettingController.h"

#include "Common/Utilities/ColorText.h"
#include "Models/ZNProjectSetting.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "VideoOverlays/RhythmoBand/ZNRhythmoBandKeys.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

#include <cmath>

namespace zn {

namespace {

// Empty text counts as unset.
QColor storedColour(const UserDefaults& defaults, const QString& key, const QColor& fallback)
{
    const QString text = defaults.stringForKey(key);
    return text.isEmpty() ? fallback : colorFromHexadecimalValue(text);
}

void paintWell(QPushButton* well, const QColor& colour)
{
    // HexArgb keeps the alpha, as in #80ff0000 for a half-transparent red.
    well->setStyleSheet(QStringLiteral("background-color: %1;").arg(colour.name(QColor::HexArgb)));
}
} // namespace

ZNVideoOverlayScrollingTextSettingController::ZNVideoOverlayScrollingTextSettingController(ZNProjectSetting* setting,
                                                                                           UserDefaults* defaults,
                                                                                           QWidget* parent)
    : ZNVideoOverlaySettingViewController(setting, parent), m_defaults(defaults ? defaults : &UserDefaults::standard())
{
    setObjectName(QStringLiteral("ZNVideoOverlayScrollingTextSettingController"));
    auto* form = new QFormLayout(this);
    m_fontButton = new QPushButton(tr("Change Font…"), this);
    connect(m_fontButton, &QPushButton::clicked, this, [this] { didClickChangeFont(); });
    form->addRow(tr("Font:"), m_fontButton);

    m_sizeSlider = new QSlider(Qt::Horizontal, this);
    // The slider holds whole hundredths, so 10 to 90 stands for the field's 0.1 to 0.9.
    m_sizeSlider->setRange(10, 90);
    m_sizeField = new QDoubleSpinBox(this);
    m_sizeField->setRange(0.1, 0.9);
    m_sizeField->setSingleStep(0.05);
    m_sizeField->setDecimals(2);
    const double ratio = m_defaults->doubleForKey(RhythmoBand::kSymbolHeightRatioKey);
    // Both values are set before the signals are connected, so opening the popover writes nothing
    // back. A ratio outside the range is shown clamped but stays as stored. Rounding matters: 0.29
    // × 100 falls just below 29 in floating point and would be cut to 28.
    m_sizeSlider->setValue(int(std::lround(ratio * 100)));
    m_sizeField->setValue(ratio);
    connect(m_sizeSlider, &QSlider::valueChanged, this, [this](int value) { setRatio(value / 100.0); });
    connect(m_sizeField, &QDoubleSpinBox::valueChanged, this, [this](double value) { setRatio(value); });
    form->addRow(tr("Phonic marker size:"), m_sizeSlider);
    form->addRow(QString(), m_sizeField);

    m_symbolColorWell = new QPushButton(this);
    m_symbolBackgroundColorWell = new QPushButton(this);
    // The picker starts from the stored colour, or from the fallback when none is stored.
    connect(m_symbolColorWell, &QPushButton::clicked, this,
            [this] { chooseColor(symbolColor(), [this](const QColor& c) { setSymbolColor(c); }); });
    connect(m_symbolBackgroundColorWell, &QPushButton::clicked, this,
            [this] { chooseColor(symbolBackgroundColor(), [this](const QColor& c) { setSymbolBackgroundColor(c); }); });
    form->addRow(tr("Phonic marker colour:"), m_symbolColorWell);
    form->addRow(tr("Phonic marker background:"), m_symbolBackgroundColorWell);
    syncWells();
}

QColor ZNVideoOverlayScrollingTextSettingController::symbolColor() const
{
    return storedColour(*m_defaults, RhythmoBand::kSymbolColourKey, Qt::black);
}

void ZNVideoOverlayScrollingTextSettingController::setSymbolColor(const QColor& colour)
{
    // Stored first, because syncWells reads the colour back from the defaults.
    m_defaults->setString(RhythmoBand::kSymbolColourKey, hexadecimalValueOfAnNSColor(colour));
    syncWells();
}

QColor ZNVideoOverlayScrollingTextSettingController::symbolBackgroundColor() const
{
    return storedColour(*m_defaults, RhythmoBand::kSymbolBackgroundColourKey, QColor(192, 192, 192));
}

void ZNVideoOverlayScrollingTextSettingController::setSymbolBackgroundColor(const QColor& colour)
{
    m_defaults->setString(RhythmoBand::kSymbolBackgroundColourKey, hexadecimalValueOfAnNSColor(colour));
    syncWells();
}

void ZNVideoOverlayScrollingTextSettingController::syncWells()
{
    paintWell(m_symbolColorWell, symbolColor());
    paintWell(m_symbolBackgroundColorWell, symbolBackgroundColor());
}

void ZNVideoOverlayScrollingTextSettingController::setRatio(double ratio)
{
    // Without the blockers each setValue would emit valueChanged and enter setRatio again from the
    // other control. They release the signals when the function returns.
    const QSignalBlocker a(m_sizeSlider);
    const QSignalBlocker b(m_sizeField);
    m_sizeSlider->setValue(int(std::lround(ratio * 100)));
    m_sizeField->setValue(ratio);
    // The band controllers listen to the defaults, not to this popover.
    m_defaults->setDouble(RhythmoBand::kSymbolHeightRatioKey, ratio);
}

void ZNVideoOverlayScrollingTextSettingController::didClickChangeFont()
{
    // Without a project setting the panel opens on the default font.
    const ZNProjectSetting* s = projectSetting();
    chooseFont(s ? s->videoScrollingTextFont() : QFont(), [this](const QFont& font) { changeFont(font); });
}

void ZNVideoOverlayScrollingTextSettingController::changeFont(const QFont& font)
{
    // Only the family is kept; the panel's size and style are dropped.
    const QString name = font.family();
    if (ZNProjectSetting* s = projectSetting())
        s->setVideoScrollTextFontName(name);
    // Posted even when there is no project setting to store the name in.
    NotificationCenter::defaultCenter().post(QStringLiteral("rb_font_changed"), nullptr,
                                             {{QStringLiteral("font"), name}});
}

} // namespace zn
