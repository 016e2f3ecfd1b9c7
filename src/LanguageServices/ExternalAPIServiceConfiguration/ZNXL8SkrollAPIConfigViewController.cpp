/*
 * Keeps the XL8 key and tests it on request. The key is stored when an edit ends, when the view is
 * hidden and before each check, but only if it differs from the stored one. A check builds a new
 * translator that reads the key from the feature store through a callback, and its first reported
 * failure is shown in an alert.
 */
#include "LanguageServices/ExternalAPIServiceConfiguration/ZNXL8SkrollAPIConfigViewController.h"

#include "Common/ServiceProviders/ZNApplicationFeature.h"
#include "LanguageServices/AutomaticTranslation/ZNXL8SkrollTranslator.h"
#include "Platform/AlertService.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace zn {

ZNXL8SkrollAPIConfigViewController::ZNXL8SkrollAPIConfigViewController(ZNApplicationFeature& features,
                                                                       UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), m_features(features), m_defaults(defaults)
{
    setObjectName(QStringLiteral("skrollConfigView"));
    auto* layout = new QFormLayout(this);
    m_key = new QLineEdit(this);
    m_key->setObjectName(QStringLiteral("xl8APIKey"));
    m_key->setEchoMode(QLineEdit::Password);
    m_key->setText(m_features.skrollDecryptedAPIKey());
    connect(m_key, &QLineEdit::editingFinished, this, &ZNXL8SkrollAPIConfigViewController::apiKeyDidChange);
    layout->addRow(tr("API Key:"), m_key);
    auto* check = new QPushButton(tr("Fetch Languages"), this);
    check->setObjectName(QStringLiteral("xl8FetchLanguages"));
    connect(check, &QPushButton::clicked, this, &ZNXL8SkrollAPIConfigViewController::fetchLanguages);
    layout->addRow(QString(), check);
}

ZNXL8SkrollAPIConfigViewController::~ZNXL8SkrollAPIConfigViewController() = default;

void ZNXL8SkrollAPIConfigViewController::apiKeyDidChange()
{
    if (m_key->text() != m_features.skrollDecryptedAPIKey())
        m_features.updateXL8SkrollAPIKey(m_key->text());
}

void ZNXL8SkrollAPIConfigViewController::fetchLanguages()
{
    // A click need not take the focus from the field, so a key still being typed is stored first
    // and the check uses it.
    apiKeyDidChange();
    // The callback holds the feature store rather than this view, so it can supply the key without
    // depending on the view's lifetime; the store itself has to outlive the callback.
    ZNApplicationFeature* features = &m_features;
    // Held in a member so that the translator outlives this method; another press replaces it.
    m_check =
        std::make_shared<ZNXL8SkrollTranslator>(m_defaults, [features] { return features->skrollDecryptedAPIKey(); });
    // Both tables are asked for at once: one alert for a check, however many answers fail.
    auto told = std::make_shared<bool>(false);
    QPointer<ZNXL8SkrollAPIConfigViewController> guard(this);
    m_check->setFetchFailureHandler([guard, told](const QString& message) {
        if (!guard || *told)
            return;
        *told = true;
        AlertRequest request;
        request.title = tr("The languages of XL8 could not be fetched.");
        request.message = message;
        AlertService::instance().ask(request, guard->window(), [](AlertResponse) {});
    });
    // Started last, so the failure handler is in place before any answer can arrive.
    m_check->prepareTranslator();
}

void ZNXL8SkrollAPIConfigViewController::hideEvent(QHideEvent* event)
{
    // A key typed without confirming the field is kept too.
    apiKeyDidChange();
    QWidget::hideEvent(event);
}

} // namespace zn
