#pragma once

#include <QColor>
#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class QCheckBox;
class QDoubleSpinBox;
class QLineEdit;
class QSlider;
class QSpinBox;

namespace zn {

class UserDefaults;
class ZNAlphaColorWell;

// Controls bound to user-defaults keys: each writes its key when the user changes it, and shows
// the key again when anything else (another window, a profile, the toolbar) changes it. A stored
// value a control cannot show (damaged, out of range) shows the nearest it can and is not
// written back until the user changes the control.
class ZNDefaultsBinding : public QObject {
    Q_OBJECT
public:
    explicit ZNDefaultsBinding(UserDefaults& defaults, QObject* parent = nullptr);

    void bindCheckBox(QCheckBox* box, const QString& key);
    // A slider and a number box showing one value; `scale` turns the stored number into the
    // shown one (a ratio shown as a percentage).
    void bindSlider(QSlider* slider, QSpinBox* field, const QString& key, double scale = 1.0);
    void bindNumber(QDoubleSpinBox* box, const QString& key);
    void bindNumber(QSpinBox* box, const QString& key);
    void bindText(QLineEdit* field, const QString& key);
    // Stored as hexadecimal colour text; `fallback` is shown while the key holds none.
    void bindColour(ZNAlphaColorWell* well, const QString& key, const QColor& fallback);
    // Runs `reload` whenever the key changes.
    void onChange(const QString& key, std::function<void()> reload);

private:
    UserDefaults& m_defaults;
    std::vector<std::pair<QString, std::function<void()>>> m_reloads;
};

} // namespace zn
