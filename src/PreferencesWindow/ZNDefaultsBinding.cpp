/*
 * Ties widgets to user-defaults keys in both directions. Each bind function builds a reload that
 * copies the stored value into its control with signals blocked, runs it once, connects the
 * control's change signal to a write, and registers the reload under the key. A single connection
 * to the defaults then runs the reloads of whichever key changed. Blocking signals is what stops a
 * shown value from being written back.
 */
#include "PreferencesWindow/ZNDefaultsBinding.h"

#include "Common/Utilities/ColorText.h"
#include "Common/ViewUtilities/ZNAlphaColorWell.h"
#include "Platform/UserDefaults.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>

#include <algorithm>
#include <cmath>

namespace zn {

namespace {

// NaN and infinities give the minimum, as std::clamp would pass NaN through and rounding it to an
// integer has no defined result.
double clampedShown(double stored, double minimum, double maximum)
{
    return std::isfinite(stored) ? std::clamp(stored, minimum, maximum) : minimum;
}

} // namespace

ZNDefaultsBinding::ZNDefaultsBinding(UserDefaults& defaults, QObject* parent) : QObject(parent), m_defaults(defaults)
{
    connect(&m_defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        // Several reloads may share a key and run in the order they were added. A reload must not
        // add another, since growing the vector would invalidate this loop.
        for (const auto& [bound, reload] : m_reloads) {
            if (bound == key)
                reload();
        }
    });
}

void ZNDefaultsBinding::onChange(const QString& key, std::function<void()> reload)
{
    m_reloads.emplace_back(key, std::move(reload));
}

void ZNDefaultsBinding::bindCheckBox(QCheckBox* box, const QString& key)
{
    // The control is held as a bare pointer, so it must live as long as the binding can still
    // reload it.
    auto show = [this, box, key] {
        const QSignalBlocker block(box);
        box->setChecked(m_defaults.boolForKey(key));
    };
    show();
    connect(box, &QCheckBox::toggled, this, [this, key](bool on) {
        if (m_defaults.boolForKey(key) != on)
            m_defaults.setBool(key, on);
    });
    onChange(key, show);
}

void ZNDefaultsBinding::bindSlider(QSlider* slider, QSpinBox* field, const QString& key, double scale)
{
    // The field copies the slider's range, so the slider's range must be set before binding.
    field->setRange(slider->minimum(), slider->maximum());
    auto show = [this, slider, field, key, scale] {
        // With a scale of 100, a stored 0.256 becomes 25.6 and shows as 26; moving to 30 stores
        // 0.3.
        const int value =
            int(std::lround(clampedShown(m_defaults.doubleForKey(key) * scale, slider->minimum(), slider->maximum())));
        const QSignalBlocker blockSlider(slider);
        const QSignalBlocker blockField(field);
        slider->setValue(value);
        field->setValue(value);
    };
    show();
    auto store = [this, key, scale](int value) { m_defaults.setDouble(key, value / scale); };
    connect(slider, &QSlider::valueChanged, this, [field, store](int value) {
        // Blocking the partner control keeps one user change to one write.
        const QSignalBlocker block(field);
        field->setValue(value);
        store(value);
    });
    connect(field, &QSpinBox::valueChanged, this, [slider, store](int value) {
        const QSignalBlocker block(slider);
        slider->setValue(value);
        store(value);
    });
    onChange(key, show);
}

void ZNDefaultsBinding::bindNumber(QDoubleSpinBox* box, const QString& key)
{
    auto show = [this, box, key] {
        const QSignalBlocker block(box);
        box->setValue(clampedShown(m_defaults.doubleForKey(key), box->minimum(), box->maximum()));
    };
    show();
    connect(box, &QDoubleSpinBox::valueChanged, this, [this, key](double value) { m_defaults.setDouble(key, value); });
    onChange(key, show);
}

void ZNDefaultsBinding::bindNumber(QSpinBox* box, const QString& key)
{
    auto show = [this, box, key] {
        const QSignalBlocker block(box);
        box->setValue(int(std::lround(clampedShown(m_defaults.doubleForKey(key), box->minimum(), box->maximum()))));
    };
    show();
    connect(box, &QSpinBox::valueChanged, this, [this, key](int value) { m_defaults.setDouble(key, value); });
    onChange(key, show);
}

void ZNDefaultsBinding::bindText(QLineEdit* field, const QString& key)
{
    auto show = [this, field, key] {
        const QSignalBlocker block(field);
        field->setText(m_defaults.stringForKey(key));
    };
    show();
    // This signal also comes when the field loses focus unedited, hence the comparison before
    // writing.
    connect(field, &QLineEdit::editingFinished, this, [this, field, key] {
        if (m_defaults.stringForKey(key) != field->text())
            m_defaults.setString(key, field->text());
    });
    onChange(key, show);
}

void ZNDefaultsBinding::bindColour(ZNAlphaColorWell* well, const QString& key, const QColor& fallback)
{
    auto show = [this, well, key, fallback] {
        const QString text = m_defaults.stringForKey(key);
        const QSignalBlocker block(well);
        well->setColor(text.isEmpty() ? fallback : colorFromHexadecimalValue(text));
    };
    show();
    connect(well, &ZNAlphaColorWell::colorChanged, this,
            [this, key](const QColor& colour) { m_defaults.setString(key, hexadecimalValueOfAnNSColor(colour)); });
    onChange(key, show);
}

} // namespace zn
