#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

// The two dialogs the window asks the user through. The window takes them
// as functions so that tests can answer in the user's place.

// Asks for a cartridge image to open; an empty path means the user cancelled.
using ChooseFile = std::function<QString(QWidget* parent)>;

// Shows a modal message with one OK button and waits until it is closed.
using ShowMessage =
    std::function<void(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text)>;

QString chooseRomWithDialog(QWidget* parent);
void showMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text);
