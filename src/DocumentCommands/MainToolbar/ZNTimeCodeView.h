#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

namespace zn {

class ZNTimeCode;
class ZNTimeCodeLayer;

// A read-only timecode in the video overlay's style (filled and outlined text on black): the
// overlay's timecode layer drawn into a widget, following one timecode value.
class ZNTimeCodeView : public QWidget {
    Q_OBJECT
public:
    explicit ZNTimeCodeView(QWidget* parent = nullptr);
    ~ZNTimeCodeView() override;

    // Follows the value's text from now on; none shows nothing.
    void setTimeCode(ZNTimeCode* timeCode);
    ZNTimeCode* timeCode() const { return m_timeCode; }
    ZNTimeCodeLayer& timeCodeLayer() const { return *m_layer; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void syncText();

    std::shared_ptr<ZNTimeCodeLayer> m_layer;
    QPointer<ZNTimeCode> m_timeCode;
    QMetaObject::Connection m_connection;
};

} // namespace zn
