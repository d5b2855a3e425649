#include "Dialogs.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QSpacerItem>

QString chooseRomWithDialog(QWidget* parent)
{
    return QFileDialog::getOpenFileName(parent, QString(), QString(), QStringLiteral("Gameboy Roms (*.gb)"));
}

void showMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    // File names are shown as they are: "<i>" or "&amp;" in a name is not markup.
    box.setTextFormat(Qt::PlainText);
    // A box as narrow as "Rom Incorrecto" leaves a window manager no room for
    // its title beside the title bar's buttons; this keeps the box wide enough.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        const int width = box.fontMetrics().averageCharWidth() * 40;
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(), 0,
                      1, grid->columnCount());
    }
    box.exec();
}
