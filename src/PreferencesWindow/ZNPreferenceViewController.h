#pragma once

#include <QIcon>
#include <QWidget>

#include <functional>

namespace zn {

class ZNControlledDocument;

// A pane of the preferences window. The window is application-wide, so a pane asks for the
// project document it works on (the current one) each time it needs it.
class ZNPreferenceViewController : public QWidget {
    Q_OBJECT
public:
    using DocumentLocator = std::function<ZNControlledDocument*()>;

    explicit ZNPreferenceViewController(DocumentLocator locator, QWidget* parent = nullptr);

    ZNControlledDocument* document() const { return m_locator ? m_locator() : nullptr; }

    virtual QString viewIdentifier() const = 0;
    virtual QString toolbarItemLabel() const = 0;
    virtual QIcon toolbarItemImage() const { return {}; }
    // Called before the pane is shown in the window.
    virtual void viewWillAppear() { }
    virtual QWidget* initialKeyView() { return this; }

private:
    DocumentLocator m_locator;
};

} // namespace zn
