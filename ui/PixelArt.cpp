#include "PixelArt.h"

#include <QPainter>

void PixelArt::paintEvent(QPaintEvent* event)
{
    const QPixmap art = pixmap();
    if (art.isNull())
        return QLabel::paintEvent(event);

    const qreal scale = devicePixelRatio();
    const QSize deviceSize = (QSizeF(art.deviceIndependentSize()) * scale).toSize();
    if (deviceSize == art.size()) {
        m_scaled = QPixmap();  // no copy where the picture is drawn as it is
        return QLabel::paintEvent(event);
    }
    if (m_scaled.size() != deviceSize) {
        // Nearest pixel: at a scale of 1.5 pixels are alternately one and two
        // device pixels wide, which keeps every edge sharp.
        m_scaled = art.scaled(deviceSize, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        m_scaled.setDevicePixelRatio(scale);
    }
    QPainter painter(this);
    painter.drawPixmap(contentsRect().topLeft(), m_scaled);
}
