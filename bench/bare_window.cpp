// The baseline for the program's start-up time and memory: an empty main
// window of the same fixed size, with the same menu bar holding one File menu,
// linked against Qt Widgets and nothing else.
#include <QApplication>
#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.menuBar()->addMenu(QStringLiteral("&File"));
    auto* central = new QWidget(&window);
    central->setFixedSize(424, 174);
    window.setCentralWidget(central);
    window.layout()->setSizeConstraint(QLayout::SetFixedSize);
    window.show();
    return app.exec();
}
