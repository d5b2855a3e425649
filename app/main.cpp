#include "Form1.h"
#include "InstanceMutex.h"
#include "QtTeardown.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    holdInstanceMutex(APP_ID);
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral(APP_ID));
    int status = 0;
    {
        Form1 window;
        endAtCloseWhereQtTeardownHangs(window);
        window.show();
        status = app.exec();
    }  // the window is gone and the image closed; every save was synced when it was made
    skipQtTeardownWhereItHangs(status);
    return status;
}
