// A naive build of the program's window, the reference its memory must not
// exceed: the same form and level list, but Qt's default font, the title
// picture as a JPEG in a plain label, and no window icons.
#include "PatchMap.h"
#include "ui_Form1.h"

#include <QApplication>
#include <QLayout>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    Ui::Form1 form;
    form.setupUi(&window);
    form.Picture1->setPixmap(QPixmap(QStringLiteral(":/title.jpg")));
    window.layout()->setSizeConstraint(QLayout::SetFixedSize);
    for (std::string_view label : LevelTable)
        form.Combo1->addItem(QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())));
    form.Combo1->setCurrentIndex(-1);
    form.Combo1->setEditText(QStringLiteral("Level"));
    window.show();
    return app.exec();
}
