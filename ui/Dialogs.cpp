#include "Dialogs.h"

#include <QFileDialog>

QString chooseRomWithDialog(QWidget* parent)
{
    return QFileDialog::getOpenFileName(parent, QString(), QString(), QStringLiteral("Gameboy Roms (*.gb)"));
}

void showMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.exec();
}
