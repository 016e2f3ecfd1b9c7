#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

namespace zn {

// A translucent cover with a centred message, laid over panes that must not be used (during
// high-performance playback). It takes the focus and swallows clicks, drags and scrolling, so
// the covered views get none of them.
class ZNDisabledUICoverView : public QWidget {
    Q_OBJECT
public:
    explicit ZNDisabledUICoverView(QWidget* parent = nullptr);

    // The cover as a window layout makes it: with the message "Playing...".
    void awakeFromNib();
    // Covers target (as its child), following its size.
    void coverWidget(QWidget* target);

    QString message() const { return m_message; }
    void setMessage(const QString& message);
    double messageFontSize() const { return m_messageFontSize; }
    void setMessageFontSize(double size);
    QColor foregroundTextColor() const { return m_foregroundTextColor; } // invalid: white
    void setForegroundTextColor(const QColor& color);
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color);
    QFont messageFont() const;
    QSizeF messageSize() const { return m_messageSize; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateMessageGeom();

    QString m_message;
    double m_messageFontSize = 24.0;
    QColor m_foregroundTextColor;
    QColor m_backgroundColor = QColor(0, 0, 0, 128);
    QSizeF m_messageSize;
    QPointer<QWidget> m_target;
};

} // namespace zn
