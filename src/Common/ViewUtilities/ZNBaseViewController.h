#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace zn {

// A controller of one view: the view is made on first use (loadView, then viewDidLoad) and goes
// with the controller. Hosts may re-parent the view; if its host deletes it first, view() makes
// no new one.
class ZNBaseViewController : public QObject {
    Q_OBJECT
public:
    explicit ZNBaseViewController(QObject* parent = nullptr);
    ~ZNBaseViewController() override;

    QWidget* view();
    bool isViewLoaded() const { return m_loaded; }

    // Puts the view into host, filling it and resizing with it.
    void embedViewIn(QWidget* host);

protected:
    // The default makes a plain widget.
    virtual QWidget* loadView();
    virtual void viewDidLoad() { }

private:
    QPointer<QWidget> m_view;
    bool m_loaded = false;
};

} // namespace zn
