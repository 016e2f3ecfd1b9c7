/*
 * Shows the two Google Cloud keys in masked fields and writes them back to the application's
 * feature store. The fields are filled from the decrypted keys when the view is built; from then
 * on, finishing an edit in either field runs syncAPIKeys, which compares both texts with the
 * stored keys and stores them as a pair only if one differs. A button opens the Google console
 * through the desktop's URL handler.
 */
#include "LanguageServices/ExternalAPIServiceConfiguration/ZNGoogleCloudAPIConfigViewController.h"

#include "Common/ServiceProviders/ZNApplicationFeature.h"

#include <QDesktopServices>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

namespace zn {

ZNGoogleCloudAPIConfigViewController::ZNGoogleCloudAPIConfigViewController(ZNApplicationFeature& features,
                                                                           QWidget* parent)
    : QWidget(parent), m_features(features)
{
    setObjectName(QStringLiteral("googleCloudConfigView"));
    auto* layout = new QFormLayout(this);
    m_translationKey = new QLineEdit(this);
    m_translationKey->setObjectName(QStringLiteral("googleTranslationAPIKey"));
    m_speechKey = new QLineEdit(this);
    m_speechKey->setObjectName(QStringLiteral("googleSpeechAPIKey"));
    // Both fields share one handler, because the store takes the two keys in a single call.
    for (QLineEdit* field : {m_translationKey, m_speechKey}) {
        field->setEchoMode(QLineEdit::Password);
        connect(field, &QLineEdit::editingFinished, this, &ZNGoogleCloudAPIConfigViewController::syncAPIKeys);
    }
    layout->addRow(tr("Translation API Key:"), m_translationKey);
    layout->addRow(tr("Speech API Key:"), m_speechKey);
    auto* site = new QPushButton(tr("Google Cloud Console…"), this);
    connect(site, &QPushButton::clicked, this,
            [] { QDesktopServices::openUrl(QUrl(QStringLiteral("https://console.cloud.google.com/"))); });
    layout->addRow(QString(), site);
    // Setting text in code does not emit editingFinished, so filling the fields here stores
    // nothing.
    loadAPIKeys();
}

void ZNGoogleCloudAPIConfigViewController::loadAPIKeys()
{
    m_translationKey->setText(m_features.googleCloudTranslationDecryptedAPIKey());
    m_speechKey->setText(m_features.googleCloudSpeechDecryptedAPIKey());
}

void ZNGoogleCloudAPIConfigViewController::syncAPIKeys()
{
    if (m_translationKey->text() == m_features.googleCloudTranslationDecryptedAPIKey() &&
        m_speechKey->text() == m_features.googleCloudSpeechDecryptedAPIKey())
        return;
    m_features.updateGoogleCloundTranslationAPIKey(m_translationKey->text(), m_speechKey->text());
}

} // namespace zn
