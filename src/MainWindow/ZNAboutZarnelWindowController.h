#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;

namespace zn {

class ZNEULAAgreementWindowController;
class ZNWelcomeCustomView;

// The about window: icon, name, version, rights notice, and the terms of use to read again.
class ZNAboutZarnelWindowController : public QWidget {
    Q_OBJECT
public:
    explicit ZNAboutZarnelWindowController(QWidget* parent = nullptr);

    QLabel* appNameTextField() const { return m_name; }
    QLabel* versionNumberTextField() const { return m_version; }
    QLabel* copyrightTextField() const { return m_copyright; }
    ZNWelcomeCustomView* backgroundView() const { return m_background; }

    // A new terms window, for reading (the terms are accepted by now).
    void openEndUserLicenseAgreementPage();
    ZNEULAAgreementWindowController* lastTermsWindow() const { return m_terms; }

private:
    ZNWelcomeCustomView* m_background = nullptr;
    QLabel* m_icon = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_version = nullptr;
    QLabel* m_copyright = nullptr;
    QPointer<ZNEULAAgreementWindowController> m_terms;
};

} // namespace zn
