#pragma once

#include <QWidget>

#include <memory>

class QLineEdit;

namespace zn {

class UserDefaults;
class ZNApplicationFeature;
class ZNXL8SkrollTranslator;

// The XL8 key, and a check of it that asks the service for its languages.
class ZNXL8SkrollAPIConfigViewController final : public QWidget {
    Q_OBJECT
public:
    ZNXL8SkrollAPIConfigViewController(ZNApplicationFeature& features, UserDefaults& defaults,
                                       QWidget* parent = nullptr);
    ~ZNXL8SkrollAPIConfigViewController() override;

    QLineEdit* textFieldForAPIKey() const { return m_key; }
    void apiKeyDidChange();
    // A translator of its own, prepared: a failure is shown in an alert, the rest goes to the log.
    void fetchLanguages();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    ZNApplicationFeature& m_features;
    UserDefaults& m_defaults;
    QLineEdit* m_key = nullptr;
    std::shared_ptr<ZNXL8SkrollTranslator> m_check;
};

} // namespace zn
