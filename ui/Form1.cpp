#include "Form1.h"

#include "NamedComboBox.h"
#include "TextToByte.h"
#include "TypingLimit.h"
#include "WindowFont.h"
#include "ui_Form1.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLayout>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include <algorithm>

#include <filesystem>
#include <string>
#include <string_view>

namespace {

const QString kErrorTitle = QStringLiteral("Error");

// Text and paths cross between the window and the core as bytes or UTF-16
// units, never as std::string, which Qt may have been built with another
// C++ library's idea of.

// A message of the core: UTF-8 on Windows; elsewhere the file names in it
// are the bytes of the path, as QFile::encodeName made them.
QString fromCore(const std::string& text)
{
    const auto size = static_cast<qsizetype>(text.size());
#ifdef Q_OS_WIN
    return QString::fromUtf8(text.data(), size);
#else
    return QFile::decodeName(QByteArray(text.data(), size));
#endif
}

// The chosen file's path in the system's own form: UTF-16 on Windows, where
// the local code page cannot name every file; the file system's bytes elsewhere.
// On Windows with its own separators, which the core's messages then show;
// and as wchar_t, which the path keeps unit for unit: converted from char16_t
// it would go through UTF-8 and throw for a name with an unpaired surrogate.
std::filesystem::path toSystemPath(const QString& path)
{
#ifdef Q_OS_WIN
    return QDir::toNativeSeparators(path).toStdWString();
#else
    const QByteArray bytes = QFile::encodeName(path);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
#endif
}

QString fromSystemPath(const std::filesystem::path& path)
{
    const auto& native = path.native();
    const auto size = static_cast<qsizetype>(native.size());
#ifdef Q_OS_WIN
    return QString::fromWCharArray(native.data(), size);
#else
    return QFile::decodeName(QByteArray(native.data(), size));
#endif
}

// The tab stop of a group of radio buttons is the chosen one, or the first
// when none is chosen, so that Tab lands on the value the group holds; the
// arrow keys still move between them.
void makeTheChosenOptionTheTabStop(const QList<QRadioButton*>& options)
{
    const auto update = [options] {
        const bool noneChosen = std::none_of(options.begin(), options.end(), [](auto* o) { return o->isChecked(); });
        for (QRadioButton* option : options) {
            const bool stop = option->isChecked() || (noneChosen && option == options.first());
            option->setFocusPolicy(stop ? Qt::StrongFocus : Qt::ClickFocus);
        }
    };
    for (QRadioButton* option : options)
        QObject::connect(option, &QRadioButton::toggled, option, update);
    update();
}

}  // namespace

Form1::Form1(ChooseFile chooseFile, ShowMessage showMessage, QWidget* parent)
    : QMainWindow(parent)
    , m_ui(std::make_unique<Ui::Form1>())
    , m_chooseFile(std::move(chooseFile))
    , m_showMessage(std::move(showMessage))
{
    // The window is drawn in the font it carries, at its size, whatever the
    // desktop's font: the layout is fixed and tuned to it. Its File menu too,
    // which as a window of its own would not inherit it. Messages and the file
    // dialog are the desktop's and take its font, and follow it when it
    // changes: the application's font is left to Qt, which stops following
    // the desktop once a program sets it.
    setFont(windowFont());
    m_ui->setupUi(this);
    m_ui->fichero->setFont(font());
    m_ui->menubar->installEventFilter(this);
    // The longest label ends on the edge of its box; letters 2% closer keep
    // it whole and clear of the box at every display scale.
    QFont tighter = m_ui->Label4->font();
    tighter.setLetterSpacing(QFont::PercentageSpacing, 98);
    m_ui->Label4->setFont(tighter);
    m_numberFields = {{
        {m_ui->Text1, m_ui->Label2, &PatchRecord::livesInGame},
        {m_ui->Text2, m_ui->Label3, &PatchRecord::energyFirstLife},
        {m_ui->Text3, m_ui->Label4, &PatchRecord::energyLaterLives},
    }};
    for (NumberField& field : m_numberFields)
        field.typingLimit = new TypingLimit(field.edit);

    QIcon icon;
    icon.addFile(QStringLiteral(":/icon-32.png"));
    icon.addFile(QStringLiteral(":/icon-48.png"));
    setWindowIcon(icon);
    m_ui->Picture1->setPixmap(QPixmap(QStringLiteral(":/title.png")));
    layout()->setSizeConstraint(QLayout::SetFixedSize);  // the window follows its fixed client area

    // Typing into the level's text field selects no level, even when the text
    // matches a label, so that Save then has no level. The list keeps its item
    // and the field its text and undo history; Qt's own completion and picking
    // of the matching item when the field loses focus are turned off.
    m_ui->Combo1->setCompleter(nullptr);
    disconnect(m_ui->Combo1->lineEdit(), &QLineEdit::editingFinished, m_ui->Combo1, nullptr);
    connect(m_ui->Combo1->lineEdit(), &QLineEdit::textEdited, this, [this] { m_levelTyped = true; });
    connect(m_ui->Combo1, &QComboBox::currentIndexChanged, this, [this] { m_levelTyped = false; });
    connect(m_ui->Combo1, &QComboBox::activated, this, [this] { m_levelTyped = false; });

    // What a screen reader says: the level box by its label whatever it
    // holds, the File menu as "File".
    nameEditableComboBoxesByTheirLabels();
    m_ui->fichero->setAccessibleName(m_ui->fichero->title().remove(QLatin1Char('&')));
    makeTheChosenOptionTheTabStop({m_ui->Option1, m_ui->Option2});

    // The keyboard stays with the window's controls: after a command, a
    // message, or Escape in the menu it goes back to the control that had it.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { followFocus(now); });
    // Escape in the menu leaves the keyboard with the menu bar, which does not
    // show it: typed digits would go nowhere until a second Escape.
    connect(m_ui->fichero, &QMenu::aboutToHide, this, [this] { giveKeyboardBackLater(); });

    // Load: the game's levels in order, none selected.
    for (std::string_view label : LevelTable)
        m_ui->Combo1->addItem(QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())));
    m_ui->Combo1->setCurrentIndex(-1);
    m_ui->Combo1->setEditText(QStringLiteral("Level"));

    connect(m_ui->abrir, &QAction::triggered, this, &Form1::open);
    connect(m_ui->guardar, &QAction::triggered, this, &Form1::save);
}

Form1::~Form1()
{
    // Closing the window moves the focus; nothing here follows it any more.
    disconnect(qApp, nullptr, this, nullptr);
}

void Form1::open()
{
    // Wherever the command ends, the keyboard goes back to the window's controls.
    giveKeyboardBackLater();

    m_rom.closeAll();
    const QString path = m_chooseFile(this);
    if (!path.isEmpty()) {
        if (const auto error = m_rom.open(toSystemPath(path)))
            return reportError(fromCore(error->message));
        if (const auto error = m_rom.readCells(m_record)) {
            m_rom.closeAll();
            return reportError(fromCore(error->message));
        }
        showLevel();
    }
    // Also after a cancel: the window then shows what the record holds.
    showNumbers();
    showLivesSwitch();
}

void Form1::showLevel()
{
    switch (classifyLevelHook(m_record.hookSite, m_record.vectorOpcode)) {
    case LevelHookState::Hooked:
        if (m_record.startLevel < m_ui->Combo1->count()) {
            m_ui->Combo1->setCurrentIndex(m_record.startLevel);
            m_levelTyped = false;
        } else {
            m_ui->Combo1->setCurrentIndex(-1);
            // One arg() call: a "%2" in the file name must stay as it is.
            reportError(QStringLiteral("\"%1\" starts a new game in a level that is not in the list (its level "
                                       "byte is %2; the list runs from \"%3\" to \"%4\"). Choose a level in the "
                                       "list before saving.")
                            .arg(fromSystemPath(m_rom.path()), QString::number(m_record.startLevel),
                                 m_ui->Combo1->itemText(0), m_ui->Combo1->itemText(m_ui->Combo1->count() - 1)));
        }
        break;
    case LevelHookState::Pristine:
        m_ui->Combo1->setCurrentIndex(0);
        m_levelTyped = false;
        break;
    case LevelHookState::Incorrect:
        m_showMessage(this, QMessageBox::NoIcon, kErrorTitle, QStringLiteral("Rom Incorrecto"));
        giveKeyboardBack();
        break;
    case LevelHookState::Unrecognised:
        break;
    }
}

void Form1::showNumbers()
{
    for (const NumberField& field : m_numberFields)
        field.typingLimit->show(QString::number(m_record.*field.cell));
}

void Form1::showLivesSwitch()
{
    switch (classifyLivesSwitch(m_record.livesDecrement)) {
    case LivesSwitch::On:
        m_ui->Option1->setChecked(true);
        break;
    case LivesSwitch::Off:
        m_ui->Option2->setChecked(true);
        break;
    case LivesSwitch::Neither:
        break;
    }
}

LivesSwitch Form1::livesSwitchChosen() const
{
    if (m_ui->Option1->isChecked())
        return LivesSwitch::On;
    if (m_ui->Option2->isChecked())
        return LivesSwitch::Off;
    return LivesSwitch::Neither;
}

void Form1::save()
{
    giveKeyboardBackLater();

    // Every input is checked before the record or the image changes.
    if (!m_rom.isOpen())
        return reportError(QStringLiteral("Nothing was written: no image is open. Choose File, Open to open an "
                                          "image, then save."));

    const int level = selectedLevel();
    if (level < 0)
        return reportError(QStringLiteral("Nothing was written: no start level is selected. Choose a level in "
                                          "the list, then save again."));

    PatchRecord record = m_record;
    installHook(record, static_cast<std::uint8_t>(level));
    for (const NumberField& field : m_numberFields) {
        const QString text = field.edit->text();
        const QByteArray utf8 = text.toUtf8();
        const auto value = textToByte(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
        if (!value)
            return reportError(QStringLiteral("Nothing was written: \"%1\" holds \"%2\", which is not a number "
                                              "from 0 to 255. Type a number from 0 to 255, then save again.")
                                   .arg(field.label->text(), text));
        record.*field.cell = *value;
    }
    setLivesSwitch(record, livesSwitchChosen());

    m_record = record;
    if (const auto error = m_rom.writeCells(m_record))
        reportError(fromCore(error->message));
}

// The layout is fixed, yet a window may still be maximized or made full
// screen: Qt's own title bar on Wayland offers the button whatever the window
// says, and a Wayland compositor closes the program if the window then keeps
// its fixed size. So a maximized or full-screen window takes the size it is
// given, with every control where it always is, and gets its fixed size back
// once it is restored.
void Form1::followWindowState(Qt::WindowStates state)
{
    if (state & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
        layout()->setSizeConstraint(QLayout::SetNoConstraint);
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        layout()->setSizeConstraint(QLayout::SetFixedSize);
    }
}

void Form1::changeEvent(QEvent* event)
{
    // The state the window is in now, as the window system has made it.
    if (event->type() == QEvent::WindowStateChange) {
        followWindowState(windowState());
        fillTheScreenIfMadeFullScreen();
    }
    QMainWindow::changeEvent(event);
}

// Full screen by the compositor's own command (KWin's window menu, say), not
// by a request of the window: Qt's Wayland plugin answers the compositor's
// configure with the size bound to the fixed size and only then tells the
// window its new state, and no new configure follows. The window then fills
// the screen it is on itself, the size the compositor gave.
void Form1::fillTheScreenIfMadeFullScreen()
{
    if (!isFullScreen() || !screen())
        return;
    // Through the window system's window: QWidget::resize would also take
    // the window out of full screen.
    const QSize screenSize = screen()->geometry().size();
    if (size() != screenSize && windowHandle())
        windowHandle()->resize(screenSize);
}

void Form1::windowStateRequested(Qt::WindowState state)
{
    if (state & (Qt::WindowMaximized | Qt::WindowFullScreen))
        followWindowState(state);
}

void Form1::showEvent(QShowEvent* event)
{
    // A request from the title bar's button: the window must be free to grow
    // before the compositor answers with the maximized size, and keeps that
    // size until the compositor has restored it.
    connect(windowHandle(), &QWindow::windowStateChanged, this, &Form1::windowStateRequested, Qt::UniqueConnection);
    QMainWindow::showEvent(event);
}

// The menu bar makes a menu of its own for the items it finds no room for
// (with Qt's Windows 11 style, as the window first lays itself out): a window
// of its own too, drawn in the window's font as the File menu is. It is
// whole only once its construction is over.
bool Form1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_ui->menubar && event->type() == QEvent::ChildAdded) {
        QPointer<QObject> child = static_cast<QChildEvent*>(event)->child();
        QMetaObject::invokeMethod(this, [this, child] {
            if (auto* menu = qobject_cast<QMenu*>(child.data()))
                menu->setFont(font());
        }, Qt::QueuedConnection);
    }
    return QMainWindow::eventFilter(watched, event);
}

void Form1::reportError(const QString& text)
{
    m_showMessage(this, QMessageBox::Warning, kErrorTitle, text);
    // Now, not only once the command ends: the hand-back the command queued
    // may already have run inside the box's own event loop, where it yields.
    giveKeyboardBack();
}

int Form1::selectedLevel() const
{
    return m_levelTyped ? -1 : m_ui->Combo1->currentIndex();
}

void Form1::followFocus(QWidget* now)
{
    if (now && centralWidget()->isAncestorOf(now))
        m_lastControl = now;
}

// Once the events now pending are handled. Queued rather than through
// QTimer::singleShot, which from Qt 6.8 hands Qt a std::chrono duration and so
// does not link when the program is built on another standard library than Qt.
void Form1::giveKeyboardBackLater()
{
    QMetaObject::invokeMethod(this, &Form1::giveKeyboardBack, Qt::QueuedConnection);
}

void Form1::giveKeyboardBack()
{
    if (QApplication::activePopupWidget() || QApplication::activeModalWidget())
        return;  // a menu or a dialog is open and has the keyboard
    QWidget* focus = focusWidget();
    if (focus && centralWidget()->isAncestorOf(focus))
        return;
    QWidget* control = m_lastControl ? m_lastControl.data() : m_ui->Combo1;
    control->setFocus(Qt::OtherFocusReason);
}
