#pragma once

#include "Dialogs.h"
#include "PatchMap.h"
#include "RomFile.h"

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <memory>

class QLabel;
class QLineEdit;
class TypingLimit;

namespace Ui {
class Form1;
}

// The tool's only window: the five settings of the open image, and the
// File menu's Open and Save.
class Form1 : public QMainWindow {
    Q_OBJECT

public:
    explicit Form1(ChooseFile chooseFile = chooseRomWithDialog, ShowMessage showMessage = showMessageBox,
                   QWidget* parent = nullptr);
    ~Form1() override;

    const PatchRecord& record() const { return m_record; }
    const RomFile& rom() const { return m_rom; }

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A text box that shows one of the numeric cells.
    struct NumberField {
        QLineEdit* edit;
        QLabel* label;
        std::uint8_t PatchRecord::*cell;
        TypingLimit* typingLimit = nullptr;
    };

    void open();
    void save();

    void showLevel();
    void showNumbers();
    void showLivesSwitch();
    LivesSwitch livesSwitchChosen() const;
    void reportError(const QString& text);
    int selectedLevel() const;
    void followFocus(QWidget* now);
    void giveKeyboardBackLater();
    void giveKeyboardBack();
    void followWindowState(Qt::WindowStates state);
    void windowStateRequested(Qt::WindowState state);
    void fillTheScreenIfMadeFullScreen();

    std::unique_ptr<Ui::Form1> m_ui;
    ChooseFile m_chooseFile;
    ShowMessage m_showMessage;
    std::array<NumberField, 3> m_numberFields;
    bool m_levelTyped = false;  // typed into since a level was picked
    QPointer<QWidget> m_lastControl;  // the control that last had the keyboard
    PatchRecord m_record;
    RomFile m_rom;
};
