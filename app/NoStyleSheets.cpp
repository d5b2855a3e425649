// Qt for Windows is built without style sheets (scripts/windows-qt.sh): the
// program sets none. Qt 6.8's Windows 11 style still asks the application for
// its style sheet, a function that goes with them; with style sheets left
// out there is none to give.
#include <QApplication>

#if !QT_CONFIG(style_stylesheet)
QString QApplication::styleSheet() const
{
    return {};
}
#endif
