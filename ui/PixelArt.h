#pragma once

#include <QLabel>
#include <QPixmap>

// A picture label for pixel art. At a display scale above 1 a plain label
// smooths the picture into a blur; this one scales it so that every device
// pixel shows the colour of exactly one pixel of the picture.
class PixelArt : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_scaled;  // the picture at the last scale it was drawn at
};
