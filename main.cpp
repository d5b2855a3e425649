#include "Form1.h"
#include "WindowFont.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // The window's font for the whole program, message boxes and the file
    // dialog too, so that Qt loads one font file instead of two.
    QApplication::setFont(windowFont());
    QGuiApplication::setDesktopFileName(QStringLiteral(APP_ID));
    Form1 window;
    window.show();
    return app.exec();
}
