#include "WindowFont.h"

#include <QFontDatabase>
#include <QResource>

QFont windowFont()
{
    static const bool registered = [] {
        // The resource is stored uncompressed (ui/CMakeLists.txt), so this
        // hands Qt the bytes where they lie in the program, with no copy.
        const QResource font(QStringLiteral(":/window-font.ttf"));
        if (QFontDatabase::addApplicationFontFromData(font.uncompressedData()) < 0)
            qWarning("The window's font could not be registered; Qt draws the window in another font");
        return true;
    }();
    Q_UNUSED(registered);
    return QFont(QString::fromLatin1(kWindowFontFamily), 8);
}
