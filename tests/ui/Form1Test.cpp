#include "Form1.h"
#include "WindowFont.h"

#include "TestImage.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QTest>
#include <QtWidgets>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <numbers>
#include <variant>

using namespace testimage;
namespace fs = std::filesystem;

// Headless Weston has no seat: no window there ever gets the keyboard, so
// what needs an active window is checked on the other platforms.
#define QVERIFY_ACTIVE_OR_SKIP(window)                                                                    \
    do {                                                                                                 \
        if (QGuiApplication::platformName() == QLatin1String("wayland"))                               \
            QSKIP("headless Weston has no keyboard, so no window becomes active");                       \
        QVERIFY(QTest::qWaitForWindowActive(window));                                                    \
    } while (false)

namespace {

// A path as the file dialog gives it: with Qt's "/" on every system.
QString dialogPath(const fs::path& path)
{
#ifdef Q_OS_WIN
    return QDir::fromNativeSeparators(QString::fromStdWString(path.native()));
#else
    return QFile::decodeName(QByteArray(path.c_str()));
#endif
}

// A path as the window's messages show it: in the system's own form.
QString shownPath(const fs::path& path) { return QDir::toNativeSeparators(dialogPath(path)); }

// A file name as the system stores it: UTF-16 on Windows, bytes elsewhere.
fs::path nameOnDisk(const QString& name)
{
#ifdef Q_OS_WIN
    return name.toStdWString();
#else
    const QByteArray bytes = QFile::encodeName(name);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
#endif
}

struct Message {
    QMessageBox::Icon icon;
    QString title;
    QString text;
};

// A modal dialog with a text field that takes the keyboard from the window
// and is closed as soon as it has it, as a user closes the file dialog or a
// message box.
void runModalDialog(QWidget* parent)
{
    QDialog dialog(parent);
    auto* field = new QLineEdit(&dialog);
    field->setFocus();
    QTimer::singleShot(0, &dialog, [&dialog, field] {
        const bool tookKeyboard = QTest::qWaitFor([field] { return field->hasFocus(); });
        dialog.accept();
        QVERIFY2(tookKeyboard, "the modal dialog never had the keyboard");
    });
    dialog.exec();
}

// A fresh window whose file dialog and message box answer from the test.
struct Harness {
    QStringList answers;  // paths the file dialog returns, "" for Cancel
    QList<Message> messages;
    bool modalDialogs = false;  // each answer comes from a modal dialog shown for it
    Form1 window{[this](QWidget* parent) {
                     if (modalDialogs)
                         runModalDialog(parent);
                     return answers.isEmpty() ? QString() : answers.takeFirst();
                 },
                 [this](QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text) {
                     if (modalDialogs)
                         runModalDialog(parent);
                     messages.append({icon, title, text});
                 }};

    template <typename T>
    T* child(const char* name) const
    {
        T* found = window.findChild<T*>(QString::fromLatin1(name));
        if (!found)
            qFatal("no child %s", name);
        return found;
    }
    QLineEdit* edit(const char* name) const { return child<QLineEdit>(name); }
    QComboBox* combo() const { return child<QComboBox>("Combo1"); }
    QRadioButton* yes() const { return child<QRadioButton>("Option1"); }
    QRadioButton* no() const { return child<QRadioButton>("Option2"); }

    void open(const fs::path& path)
    {
        answers = {dialogPath(path)};
        child<QAction>("abrir")->trigger();
    }
    void cancelOpen()
    {
        answers = {QString()};
        child<QAction>("abrir")->trigger();
    }
    void save() { child<QAction>("guardar")->trigger(); }

    // A key as the window system delivers it: to whatever has the keyboard.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(window.windowHandle(), key, modifiers);
    }

    // Replaces a text box's text by keystrokes, as a user does.
    void type(QLineEdit* edit, const QString& text)
    {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }

    QStringList texts() const
    {
        return {edit("Text1")->text(), edit("Text2")->text(), edit("Text3")->text()};
    }
};

// An image with the hook bytes, numbers and lives byte given.
Bytes imageWith(std::uint8_t hookSite, std::uint8_t vectorOpcode, std::uint8_t startLevel,
                std::uint8_t livesDecrement = 0x35, std::uint8_t lives = 3, std::uint8_t energyFirst = 4,
                std::uint8_t energyLater = 5)
{
    return image(kSize32K, {{0x3BA, hookSite}, {0x38, vectorOpcode}, {0x39, startLevel}, {0x3A, 0x77},
                            {0x53D5, lives}, {0x53D0, energyFirst}, {0x21CF, energyLater},
                            {0x696A, livesDecrement}});
}

// What a modal message box showed. whatTheBoxShowed reads it as soon as it is
// up and closes every modal dialog, whatever it is, so the checks run after the
// box's event loop has returned: a failed check fails the test instead of
// leaving it waiting in that loop.
struct ShownBox {
    bool wasMessageBox = false;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    int width = 0;
};

template <typename ShowModal>
ShownBox whatTheBoxShowed(ShowModal showModal)
{
    ShownBox shown;
    QTimer closer;  // repeats until the box is up, and closes whatever else came up too
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                shown.wasMessageBox = true;
                if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
                    shown.text = label->text();
                shown.format = box->textFormat();
                shown.width = box->width();
            }
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
        }
    });
    closer.start(0);
    showModal();
    return shown;
}

struct Image {
    TempDir dir;
    fs::path path;
    // The name in UTF-8.
    explicit Image(const Bytes& bytes, const std::string& name = "game.gb")
        : path(dir.path() / std::u8string(name.begin(), name.end()))
    {
        write(path, bytes);
    }
    Bytes bytes() const { return read(path); }
};

}  // namespace

class Form1Test : public QObject {
    Q_OBJECT

private slots:

    void startsEmptyWithTheLevelsListed();
    void laysOutTheControlsAsDrawn();
    void showsEveryTextWhole();
    void drawsEveryLabelClearOfItsBox();
    void drawsThePictureWithWholePixels();
    void fillsAPathThatOverflowsTheRasterizersCells();
    void namesEachTextBoxByItsLabel();
    void namesTheLevelBoxAndTheMenuForScreenReaders();
    void maximizedOrFullScreenKeepsTheControlsAndRestoresTheSize_data();
    void maximizedOrFullScreenKeepsTheControlsAndRestoresTheSize();

    void openShowsWhatTheImageHolds_data();
    void openShowsWhatTheImageHolds();
    void incorrectImageWarnsAndKeepsThePreviousLevel();
    void levelOutsideTheListIsReported();
    void unrecognisedLivesByteKeepsTheRadioButtons();
    void cancelRightAfterStartShowsTheEmptyRecord();
    void cancelAfterAnOpenClosesTheImage();
    void refusedOpenLeavesNoImageOpen_data();
    void refusedOpenLeavesNoImageOpen();

    void saveWritesExactlyTheCellsOfTheFiveSettings();
    void saveKeepsAnUnrecognisedLivesByte();
    void saveInstallsTheHookOverAnIncorrectImage();
    void savingAnotherLevelChangesOnlyTheStartLevel();
    void saveReadsTextsByTheNumberRule();
    void saveRefusesAndWritesNothing_data();
    void saveRefusesAndWritesNothing();
    void saveWithNoImageOpenWritesNothing();
    void saveToAFileReplacedSinceOpenWritesNothing();
    void opensAndSavesANonAsciiPath();
    void opensAndSavesAPathLongerThanWindowsMaxPath();
    void reportsANameWithAnUnpairedSurrogate();

    void messageBoxShowsTheTextAsItIs();
    void runsUnderTheLocaleAskedFor();

    void keepsItsFontWhileDialogsTakeTheDesktops_data();
    void keepsItsFontWhileDialogsTakeTheDesktops();
    void leavesTheApplicationFontToTheDesktop();
    void drawsFileNamesInAnyScript_data();
    void drawsFileNamesInAnyScript();
    void runsWithTheFontsHidden();

    void typingIsLimitedPerBox();
    void editsInsideANumberLikeAnyTextBox_data();
    void editsInsideANumberLikeAnyTextBox();
    void valuesLongerThanTheTypingLimitStayWhole();
    void typedLevelTextSelectsNoItem();
    void enterInTheLevelFieldAddsNoItem();
    void levelFieldKeepsItsUndo();

    void keyboardComesBackToTheControl_data();
    void keyboardComesBackToTheControl();
    void tabLandsOnTheChosenOption_data();
    void tabLandsOnTheChosenOption();
};

void Form1Test::startsEmptyWithTheLevelsListed()
{
    Harness h;
    QCOMPARE(h.window.windowTitle(), QStringLiteral("MORVANE GB ROM SIMPLE HACKER"));
    QCOMPARE(h.combo()->count(), 17);
    QCOMPARE(h.combo()->itemText(0), QStringLiteral("Nivel 1 Part 1"));
    QCOMPARE(h.combo()->itemText(8), QStringLiteral("Nivel 3 Bonus"));
    QCOMPARE(h.combo()->itemText(16), QStringLiteral("Nivel 6 Part 2"));
    QCOMPARE(h.combo()->currentIndex(), -1);
    QCOMPARE(h.combo()->currentText(), QStringLiteral("Level"));
    QCOMPARE(h.texts(), QStringList({"", "", ""}));
    QVERIFY(!h.yes()->isChecked());
    QVERIFY(!h.no()->isChecked());
    QVERIFY(!h.window.rom().isOpen());
    QCOMPARE(h.window.record(), PatchRecord{});

    auto* menu = h.child<QMenu>("fichero");
    QCOMPARE(menu->title(), QStringLiteral("&File"));
    const QList<QAction*> items = menu->actions();
    QCOMPARE(items.size(), 2);
    QCOMPARE(items[0], h.child<QAction>("abrir"));
    QCOMPARE(items[0]->text(), QStringLiteral("&Open"));
    QCOMPARE(items[1], h.child<QAction>("guardar"));
    QCOMPARE(items[1]->text(), QStringLiteral("&Save"));
    for (QAction* item : items)
        QVERIFY(item->shortcut().isEmpty());

    const QPixmap picture = h.child<QLabel>("Picture1")->pixmap();
    QCOMPARE(picture.size(), QSize(256, 160));
    QVERIFY(!h.window.windowIcon().isNull());
    QVERIFY(h.window.windowIcon().availableSizes().contains(QSize(32, 32)));
}

void Form1Test::laysOutTheControlsAsDrawn()
{
    Harness h;
    h.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h.window));
    QCOMPARE(h.window.centralWidget()->size(), QSize(424, 174));
    QCOMPARE(h.window.minimumSize(), h.window.maximumSize());

    // Rectangles in pixels: the original twips divided by 15.
    const struct {
        const char* name;
        QRect rect;
    } controls[] = {
        {"Label1", {8, 145, 27, 17}},  {"Combo1", {40, 144, 119, 21}}, {"Label2", {8, 8, 105, 17}},
        {"Text1", {128, 8, 25, 21}},   {"Label3", {8, 32, 105, 17}},   {"Text2", {128, 31, 25, 21}},
        {"Label4", {8, 56, 121, 17}},  {"Text3", {128, 56, 25, 21}},   {"Frame1", {8, 88, 147, 49}},
        {"Option1", {8, 20, 49, 17}},  {"Option2", {96, 20, 45, 17}},  {"Picture1", {163, 5, 256, 160}},
    };
    for (const auto& control : controls)
        QCOMPARE(h.child<QWidget>(control.name)->geometry(), control.rect);

    // Tab moves through the controls in the form's order.
    QVERIFY_ACTIVE_OR_SKIP(&h.window);
    h.yes()->setChecked(true);
    h.combo()->setFocus();
    for (QWidget* next : std::initializer_list<QWidget*>{h.edit("Text1"), h.edit("Text2"), h.edit("Text3"), h.yes()}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
}

void Form1Test::showsEveryTextWhole()
{
    Harness h;
    for (const char* name : {"Label1", "Label2", "Label3", "Label4"}) {
        auto* label = h.child<QLabel>(name);
        const QRect text = label->fontMetrics().boundingRect(label->text());
        QVERIFY2(text.width() <= label->contentsRect().width() && text.height() <= label->contentsRect().height(),
                 qPrintable(QStringLiteral("%1 needs %2 x %3").arg(name).arg(text.width()).arg(text.height())));
    }
    for (QRadioButton* option : {h.yes(), h.no()})
        QVERIFY2(option->sizeHint().width() <= option->width(),
                 qPrintable(QStringLiteral("%1 needs %2").arg(option->text()).arg(option->sizeHint().width())));
    auto* frame = h.child<QGroupBox>("Frame1");
    QVERIFY(frame->fontMetrics().horizontalAdvance(frame->title()) + 16 <= frame->width());
    for (const char* name : {"Text1", "Text2", "Text3"}) {
        auto* edit = h.edit(name);
        QVERIFY2(edit->fontMetrics().horizontalAdvance(QStringLiteral("255")) <= edit->width() - 6, name);
    }
}

// What is really drawn, at the display scale these tests run under (they run
// at 1, 1.5 and 2): each label's text ends at least one device pixel before
// the box beside it and before its own edge, where it would be cut.
void Form1Test::drawsEveryLabelClearOfItsBox()
{
    Harness h;
    h.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h.window));
    for (const char* name : {"Label1", "Label2", "Label3", "Label4"}) {
        auto* label = h.child<QLabel>(name);
        const QImage drawn = label->grab().toImage();
        const qreal scale = drawn.devicePixelRatio();
        const QRgb background = drawn.pixel(0, 0);
        int inkRight = -1;
        for (int x = 0; x < drawn.width(); ++x)
            for (int y = 0; y < drawn.height(); ++y)
                if (drawn.pixel(x, y) != background)
                    inkRight = x;
        const int room = std::min(label->buddy()->x() - label->x(), label->width());
        QVERIFY2(inkRight >= 0, name);
        QVERIFY2(inkRight < std::floor(room * scale) - 1,
                 qPrintable(QStringLiteral("%1 at scale %2: ink up to device column %3 of %4")
                                .arg(name).arg(scale).arg(inkRight).arg(room * scale)));
    }
}

// The title picture is pixel art in the handheld's four greens: at any
// display scale each device pixel shows one of them, never a blend.
void Form1Test::drawsThePictureWithWholePixels()
{
    Harness h;
    h.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h.window));
    auto* picture = h.child<QLabel>("Picture1");
    const QSet<QRgb> greens{qRgb(0x0F, 0x38, 0x0F), qRgb(0x30, 0x62, 0x30), qRgb(0x8B, 0xAC, 0x0F),
                            qRgb(0x9B, 0xBC, 0x0F)};
    const QImage drawn = picture->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(drawn.size(), (QSizeF(picture->size()) * drawn.devicePixelRatio()).toSize());
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            if (!greens.contains(drawn.pixel(x, y) | 0xFF000000))
                QFAIL(qPrintable(QStringLiteral("device pixel %1,%2 at scale %3 is #%4, not one of the four greens")
                                     .arg(x).arg(y).arg(drawn.devicePixelRatio())
                                     .arg(drawn.pixel(x, y) & 0xFFFFFF, 6, 16, QLatin1Char('0'))));
}

// Qt's raster engine, which draws the window, leaves an antialiased fill
// through longjmp whenever the pixels its edges cross in a band of rows
// overflow its cell buffer, then fills the band again in halves. 64-bit MinGW
// builds of Qt can crash on that jump on Windows itself (Wine does not show
// it); the Qt the Windows program is built with has it patched
// (packaging/windows/qt/qgrayraster-builtin-setjmp.patch). The edges of a star
// of 1000 spikes, each less than a pixel wide at its base, cross every pixel
// of its ring: this fill overflows the buffer in band after band (about 90
// jumps with Debian's Qt 6.4), and must still draw the star whole.
void Form1Test::fillsAPathThatOverflowsTheRasterizersCells()
{
    constexpr int kSpikes = 1000;
    constexpr double kInner = 50, kOuter = 95, kCentre = 100;
    QPolygonF star;
    for (int i = 0; i < 2 * kSpikes; ++i) {
        const double angle = std::numbers::pi * i / kSpikes;
        const double radius = i % 2 == 0 ? kOuter : kInner;
        star << QPointF(kCentre + radius * std::cos(angle), kCentre + radius * std::sin(angle));
    }
    QPainterPath path;
    path.addPolygon(star);
    path.closeSubpath();

    QImage image(200, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, Qt::black);
    QVERIFY(painter.end());

    // Inside the spikes' ring every pixel is black, outside the star white, and
    // the ink in between adds up to the star's area.
    QCOMPARE(image.pixel(100, 100), qRgb(0, 0, 0));
    QCOMPARE(image.pixel(100 + 45, 100), qRgb(0, 0, 0));
    QCOMPARE(image.pixel(3, 3), qRgb(255, 255, 255));
    QCOMPARE(image.pixel(100, 100 + 98), qRgb(255, 255, 255));
    double ink = 0;  // in pixels
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ink += (255 - qGreen(image.pixel(x, y))) / 255.0;
    const double area = kSpikes * kOuter * kInner * std::sin(std::numbers::pi / kSpikes);
    QVERIFY2(std::abs(ink - area) < 0.01 * area,
             qPrintable(QStringLiteral("ink %1 for an area of %2").arg(ink).arg(area)));
}

void Form1Test::namesEachTextBoxByItsLabel()
{
    Harness h;
    const struct {
        const char* label;
        const char* control;
        const char* name;
    } pairs[] = {
        {"Label1", "Combo1", "Level"},
        {"Label2", "Text1", "Lives in game"},
        {"Label3", "Text2", "Energy first live"},
        {"Label4", "Text3", "Energy subsequent lives"},
    };
    for (const auto& pair : pairs) {
        auto* control = h.child<QWidget>(pair.control);
        QCOMPARE(h.child<QLabel>(pair.label)->buddy(), control);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), QString::fromLatin1(pair.name));
    }
}

// A screen reader announces the level box as "Level" whatever it holds, and
// its text as its value; the File menu's popup as "File", without the "&".
void Form1Test::namesTheLevelBoxAndTheMenuForScreenReaders()
{
    Image image(imageWith(0xFF, 0x3E, 8));
    Harness h;
    QAccessibleInterface* level = QAccessible::queryAccessibleInterface(h.combo());
    QCOMPARE(level->role(), QAccessible::ComboBox);
    const auto expectLevel = [&](const QString& value) {
        QCOMPARE(level->text(QAccessible::Name), QStringLiteral("Level"));
        QCOMPARE(level->text(QAccessible::Value), value);
    };
    expectLevel(QStringLiteral("Level"));
    h.open(image.path);
    expectLevel(QStringLiteral("Nivel 3 Bonus"));
    h.combo()->lineEdit()->setText(QStringLiteral("Nivel 9"));
    expectLevel(QStringLiteral("Nivel 9"));

    // Its parts stay reachable: the list of levels and the text field.
    QCOMPARE(level->childCount(), 2);
    QCOMPARE(level->child(0)->role(), QAccessible::List);
    QCOMPARE(level->child(0)->childCount(), 17);
    QCOMPARE(level->child(1)->object(), h.combo()->lineEdit());
    QCOMPARE(level->indexOfChild(level->child(1)), 1);
    QVERIFY(level->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
    QVERIFY(level->state().editable && level->state().expandable);

    auto* menu = h.child<QMenu>("fichero");
    QCOMPARE(menu->title(), QStringLiteral("&File"));
    QAccessibleInterface* popup = QAccessible::queryAccessibleInterface(menu);
    QCOMPARE(popup->role(), QAccessible::PopupMenu);
    QCOMPARE(popup->text(QAccessible::Name), QStringLiteral("File"));
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(h.window.menuBar());
    QCOMPARE(bar->child(0)->text(QAccessible::Name), QStringLiteral("File"));
}

// Qt's own title bar on Wayland offers maximize whatever the window says, and
// the compositor closes a program whose window then keeps its fixed size.
// Asked as that button asks, through the window itself: the window takes the
// size it is given with every control in its place, and gets its fixed size
// back when restored.
void Form1Test::maximizedOrFullScreenKeepsTheControlsAndRestoresTheSize_data()
{
    QTest::addColumn<Qt::WindowState>("state");
    QTest::newRow("maximized") << Qt::WindowMaximized;
    QTest::newRow("full screen") << Qt::WindowFullScreen;
}

void Form1Test::maximizedOrFullScreenKeepsTheControlsAndRestoresTheSize()
{
    QFETCH(Qt::WindowState, state);
#ifdef Q_OS_WIN
    if (state == Qt::WindowMaximized)
        QSKIP("Windows maximizes a window no larger than its maximum size, which is its fixed size here");
#endif
    Harness h;
    h.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h.window));
    const QSize fixed = h.window.size();
    const QRect central = h.window.centralWidget()->geometry();
    const QRect text3 = h.edit("Text3")->geometry();

    for (int round = 0; round < 2; ++round) {
        h.window.windowHandle()->setWindowStates(state);
        QTRY_VERIFY(h.window.windowState() & state);
        h.window.repaint();  // a frame goes to the compositor, which checks its size
        // The screen's size, larger than the window's or (at scale 2 offscreen) smaller.
        QTRY_VERIFY(h.window.size() != fixed);
        h.window.repaint();
        QCOMPARE(h.window.centralWidget()->geometry(), central);
        QCOMPARE(h.edit("Text3")->geometry(), text3);

        h.window.windowHandle()->setWindowStates(Qt::WindowNoState);
        QTRY_COMPARE(h.window.windowState(), Qt::WindowNoState);
        QTRY_COMPARE(h.window.size(), fixed);
        QTRY_COMPARE(h.window.minimumSize(), fixed);
        QTRY_COMPARE(h.window.maximumSize(), fixed);
        h.window.repaint();
        QCOMPARE(h.window.centralWidget()->geometry(), central);
    }
    QVERIFY(h.window.isVisible());
}

void Form1Test::openShowsWhatTheImageHolds_data()
{
    QTest::addColumn<int>("hookSite");
    QTest::addColumn<int>("vectorOpcode");
    QTest::addColumn<int>("startLevel");
    QTest::addColumn<int>("livesDecrement");
    QTest::addColumn<int>("expectedIndex");
    QTest::addColumn<QString>("expectedLevelText");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("no");

    QTest::newRow("pristine") << 0xAF << 0x00 << 0x11 << 0x35 << 0 << "Nivel 1 Part 1" << false << true;
    QTest::newRow("hooked at level 13") << 0xFF << 0x3E << 13 << 0x00 << 13 << "Nivel 5 Part 2" << true << false;
    QTest::newRow("hooked, routine bytes not checked") << 0xFF << 0x00 << 5 << 0x35 << 5 << "Nivel 2 Bonus"
                                                       << false << true;
    QTest::newRow("unrecognised: nothing said, level kept") << 0x12 << 0x00 << 3 << 0x00 << -1 << "Level" << true
                                                            << false;
}

void Form1Test::openShowsWhatTheImageHolds()
{
    QFETCH(int, hookSite);
    QFETCH(int, vectorOpcode);
    QFETCH(int, startLevel);
    QFETCH(int, livesDecrement);
    QFETCH(int, expectedIndex);
    QFETCH(QString, expectedLevelText);
    QFETCH(bool, yes);
    QFETCH(bool, no);

    Image image(imageWith(hookSite, vectorOpcode, startLevel, livesDecrement, 12, 7, 250));
    const Bytes before = image.bytes();
    Harness h;
    h.open(image.path);

    QVERIFY(h.messages.isEmpty());
    QVERIFY(h.window.rom().isOpen());
    QCOMPARE(h.combo()->currentIndex(), expectedIndex);
    QCOMPARE(h.combo()->currentText(), expectedLevelText);
    QCOMPARE(h.texts(), QStringList({"12", "7", "250"}));
    QCOMPARE(h.yes()->isChecked(), yes);
    QCOMPARE(h.no()->isChecked(), no);
    QVERIFY(image.bytes() == before);
}

void Form1Test::incorrectImageWarnsAndKeepsThePreviousLevel()
{
    Image hooked(imageWith(0xFF, 0x3E, 5));
    Image incorrect(imageWith(0xAF, 0x01, 9, 0x00, 9, 8, 7));
    Harness h;
    h.open(hooked.path);
    QCOMPARE(h.combo()->currentIndex(), 5);

    h.open(incorrect.path);
    QCOMPARE(h.messages.size(), 1);
    QCOMPARE(h.messages[0].icon, QMessageBox::NoIcon);
    QCOMPARE(h.messages[0].title, QStringLiteral("Error"));
    QCOMPARE(h.messages[0].text, QStringLiteral("Rom Incorrecto"));
    QCOMPARE(h.combo()->currentIndex(), 5);
    QCOMPARE(h.texts(), QStringList({"9", "8", "7"}));
    QVERIFY(h.yes()->isChecked());
    QVERIFY(h.window.rom().isOpen());
}

void Form1Test::levelOutsideTheListIsReported()
{
    Image previous(imageWith(0xFF, 0x3E, 5));
    // Characters that rich text or a chained arg() would change stay as they
    // are (Windows allows no "<" or ">" in a name).
#ifdef Q_OS_WIN
    Image image(imageWith(0xFF, 0x3E, 23, 0x00, 6, 5, 4), "Morvane%2C%20hack &lt;i&gt;& fix.gb");
#else
    Image image(imageWith(0xFF, 0x3E, 23, 0x00, 6, 5, 4), "Morvane%2C%20hack <i>& fix.gb");
#endif
    Harness h;
    h.open(previous.path);
    h.open(image.path);

    QCOMPARE(h.messages.size(), 1);
    QCOMPARE(h.messages[0].title, QStringLiteral("Error"));
    QCOMPARE(h.messages[0].text,
             QStringLiteral("\"%1\" starts a new game in a level that is not in the list (its level byte is 23; "
                            "the list runs from \"Nivel 1 Part 1\" to \"Nivel 6 Part 2\"). Choose a level in the "
                            "list before saving.")
                 .arg(shownPath(image.path)));
    QCOMPARE(h.combo()->currentIndex(), -1);
    QCOMPARE(h.texts(), QStringList({"6", "5", "4"}));
    QVERIFY(h.yes()->isChecked());

    h.save();
    QCOMPARE(h.messages.size(), 2);
    QCOMPARE(h.messages[1].text, QStringLiteral("Nothing was written: no start level is selected. Choose a level "
                                                "in the list, then save again."));
    QVERIFY(image.bytes() == imageWith(0xFF, 0x3E, 23, 0x00, 6, 5, 4));
}

void Form1Test::unrecognisedLivesByteKeepsTheRadioButtons()
{
    Image withYes(imageWith(0xAF, 0x00, 0, 0x00));
    Image with42(imageWith(0xAF, 0x00, 0, 0x42));
    Harness h;
    h.open(withYes.path);
    QVERIFY(h.yes()->isChecked());

    h.open(with42.path);
    QVERIFY(h.yes()->isChecked());
    QVERIFY(!h.no()->isChecked());
    QCOMPARE(h.window.record().livesDecrement, 0x42);

    h.save();
    QVERIFY(h.messages.isEmpty());
    QCOMPARE(with42.bytes().at(0x696A), 0x00);
}

void Form1Test::cancelRightAfterStartShowsTheEmptyRecord()
{
    Harness h;
    h.cancelOpen();
    QVERIFY(h.messages.isEmpty());
    QCOMPARE(h.texts(), QStringList({"0", "0", "0"}));
    QVERIFY(h.yes()->isChecked());
    QVERIFY(!h.no()->isChecked());
    QCOMPARE(h.combo()->currentIndex(), -1);
    QCOMPARE(h.combo()->currentText(), QStringLiteral("Level"));
    QVERIFY(!h.window.rom().isOpen());
}

void Form1Test::cancelAfterAnOpenClosesTheImage()
{
    Image image(imageWith(0xFF, 0x3E, 2, 0x35, 3, 4, 5));
    const Bytes before = image.bytes();
    Harness h;
    h.open(image.path);
    h.type(h.edit("Text1"), QStringLiteral("9"));
    h.yes()->click();

    h.cancelOpen();
    QVERIFY(!h.window.rom().isOpen());
    QCOMPARE(h.texts(), QStringList({"3", "4", "5"}));
    QVERIFY(h.no()->isChecked());
    QCOMPARE(h.combo()->currentIndex(), 2);

    h.save();
    QCOMPARE(h.messages.size(), 1);
    QVERIFY(h.messages[0].text.startsWith(QStringLiteral("Nothing was written: no image is open.")));
    QVERIFY(image.bytes() == before);
}

void Form1Test::refusedOpenLeavesNoImageOpen_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
#ifdef Q_OS_WIN
    QTest::newRow("missing") << "missing [b]%2&amp;.gb" << "The system cannot find the file specified";
    QTest::newRow("too short") << "short.gb" << "holds 26986 bytes, too few";
    QTest::newRow("folder") << "folder.gb" << "Is a folder";
#else
    QTest::newRow("missing") << "missing <b>%2&amp;.gb" << "No such file or directory";
    QTest::newRow("too short") << "short.gb" << "holds 26986 bytes, too few";
    QTest::newRow("folder") << "folder.gb" << "Is a directory";
#endif
}

void Form1Test::refusedOpenLeavesNoImageOpen()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);

    Image good(imageWith(0xFF, 0x3E, 4));
    write(good.dir / "short.gb", filler(26986));
    fs::create_directory(good.dir / "folder.gb");
    const fs::path path = good.dir.path() / nameOnDisk(name);
    const bool existed = fs::exists(path);

    Harness h;
    h.open(good.path);
    h.open(path);
    QCOMPARE(h.messages.size(), 1);
    QCOMPARE(h.messages[0].title, QStringLiteral("Error"));
    QVERIFY2(h.messages[0].text.contains(shownPath(path)), qPrintable(h.messages[0].text));
    QVERIFY2(h.messages[0].text.contains(reason), qPrintable(h.messages[0].text));
    QVERIFY2(h.messages[0].text.contains(QStringLiteral("No image is open now")), qPrintable(h.messages[0].text));
    QVERIFY(!h.window.rom().isOpen());
    QCOMPARE(fs::exists(path), existed);

    h.save();
    QCOMPARE(h.messages.size(), 2);
    QVERIFY(good.bytes() == imageWith(0xFF, 0x3E, 4));
}

void Form1Test::saveWritesExactlyTheCellsOfTheFiveSettings()
{
    Image image(imageWith(0xAF, 0x00, 0x11, 0x35, 1, 1, 1));
    const Bytes before = image.bytes();
    Harness h;
    h.open(image.path);
    h.combo()->setCurrentIndex(h.combo()->findText(QStringLiteral("Nivel 3 Bonus")));
    h.type(h.edit("Text1"), QStringLiteral("5"));
    h.type(h.edit("Text2"), QStringLiteral("3"));
    h.type(h.edit("Text3"), QStringLiteral("2"));
    h.yes()->click();
    h.save();

    QVERIFY(h.messages.isEmpty());
    QVERIFY(h.window.rom().isOpen());
    const Bytes after = image.bytes();
    QCOMPARE(differences(before, after), (std::vector<std::int64_t>{0x38, 0x39, 0x3A, 0x3BA, 0x21CF, 0x53D0, 0x53D5, 0x696A}));
    const std::map<std::int64_t, std::uint8_t> expected{{0x3BA, 0xFF}, {0x38, 0x3E},   {0x39, 0x08},
                                                        {0x3A, 0xC9},  {0x53D5, 0x05}, {0x53D0, 0x03},
                                                        {0x21CF, 0x02}, {0x696A, 0x00}};
    for (const auto& [offset, value] : expected)
        QCOMPARE(after.at(offset), value);

    // Opened again, the image shows what was saved.
    Harness again;
    again.open(image.path);
    QCOMPARE(again.combo()->currentText(), QStringLiteral("Nivel 3 Bonus"));
    QCOMPARE(again.texts(), QStringList({"5", "3", "2"}));
    QVERIFY(again.yes()->isChecked());
}

void Form1Test::saveKeepsAnUnrecognisedLivesByte()
{
    Image image(imageWith(0xAF, 0x00, 0, 0x42));
    Harness h;
    h.open(image.path);
    QVERIFY(!h.yes()->isChecked() && !h.no()->isChecked());
    h.save();
    QVERIFY(h.messages.isEmpty());
    QCOMPARE(image.bytes().at(0x696A), 0x42);
}

void Form1Test::saveInstallsTheHookOverAnIncorrectImage()
{
    Image image(imageWith(0xAF, 0x01, 0x02));
    Harness h;
    h.open(image.path);
    QCOMPARE(h.messages.size(), 1);
    h.combo()->setCurrentIndex(16);
    h.save();
    QCOMPARE(h.messages.size(), 1);
    const Bytes after = image.bytes();
    QCOMPARE(after.at(0x3BA), 0xFF);
    QCOMPARE(after.at(0x38), 0x3E);
    QCOMPARE(after.at(0x39), 16);
    QCOMPARE(after.at(0x3A), 0xC9);
}

void Form1Test::savingAnotherLevelChangesOnlyTheStartLevel()
{
    Image image(imageWith(0xAF, 0x00, 0));
    Harness h;
    h.open(image.path);
    h.combo()->setCurrentIndex(4);
    h.save();
    const Bytes first = image.bytes();
    h.combo()->setCurrentIndex(11);
    h.save();
    h.save();
    QCOMPARE(differences(first, image.bytes()), std::vector<std::int64_t>{0x39});
    QCOMPARE(image.bytes().at(0x39), 11);
}

void Form1Test::saveReadsTextsByTheNumberRule()
{
    Image image(imageWith(0xAF, 0x00, 0, 0x35, 9, 9, 9));
    Harness h;
    h.open(image.path);
    h.type(h.edit("Text1"), QStringLiteral("7a"));
    h.type(h.edit("Text2"), QString());
    h.type(h.edit("Text3"), QStringLiteral("."));
    h.save();
    QVERIFY(h.messages.isEmpty());
    const Bytes after = image.bytes();
    QCOMPARE(after.at(0x53D5), 7);
    QCOMPARE(after.at(0x53D0), 0);
    QCOMPARE(after.at(0x21CF), 0);
    QCOMPARE(h.window.record().livesInGame, 7);
}

void Form1Test::saveRefusesAndWritesNothing_data()
{
    QTest::addColumn<QString>("text1");
    QTest::addColumn<QString>("text3");
    QTest::addColumn<QString>("typedLevel");
    QTest::addColumn<QString>("expected");
    QTest::newRow("negative lives")
        << "-1" << "2" << ""
        << "Nothing was written: \"Lives in game\" holds \"-1\", which is not a number from 0 to 255. Type a number "
           "from 0 to 255, then save again.";
    QTest::newRow("level typed, not picked")
        << "3" << "2" << "Nivel 2 Bonus"
        << "Nothing was written: no start level is selected. Choose a level in the list, then save again.";
}

void Form1Test::saveRefusesAndWritesNothing()
{
    QFETCH(QString, text1);
    QFETCH(QString, text3);
    QFETCH(QString, typedLevel);
    QFETCH(QString, expected);

    Image image(imageWith(0xFF, 0x3E, 6, 0x35, 200, 4, 5));
    const Bytes before = image.bytes();
    Harness h;
    h.open(image.path);
    const PatchRecord recordBefore = h.window.record();

    h.type(h.edit("Text1"), text1);
    h.type(h.edit("Text3"), text3);
    if (!typedLevel.isEmpty()) {
        h.combo()->lineEdit()->setFocus();
        h.combo()->lineEdit()->selectAll();
        QTest::keyClicks(h.combo()->lineEdit(), typedLevel);
    }
    h.yes()->click();
    h.save();

    QCOMPARE(h.messages.size(), 1);
    QCOMPARE(h.messages[0].title, QStringLiteral("Error"));
    QCOMPARE(h.messages[0].text, expected);
    QVERIFY(image.bytes() == before);
    QCOMPARE(h.window.record(), recordBefore);
}

void Form1Test::saveWithNoImageOpenWritesNothing()
{
    Harness h;
    h.combo()->setCurrentIndex(3);
    h.type(h.edit("Text1"), QStringLiteral("5"));
    h.save();
    QCOMPARE(h.messages.size(), 1);
    QCOMPARE(h.messages[0].title, QStringLiteral("Error"));
    QCOMPARE(h.messages[0].text, QStringLiteral("Nothing was written: no image is open. Choose File, Open to open "
                                                "an image, then save."));
    QCOMPARE(h.window.record(), PatchRecord{});
}

// Another program saved a new copy in the image's place after Open: Save must
// not write into the old file, now under another name, and report success.
void Form1Test::saveToAFileReplacedSinceOpenWritesNothing()
{
    Image image(imageWith(0xAF, 0x00, 0));
    Harness h;
    h.open(image.path);
    QVERIFY(h.messages.isEmpty());

    // The open image renamed away, then the copy into its place, as a program
    // that saves through a new file does. On Windows the image may be renamed
    // while the window holds it, as it is opened sharing delete; renaming the
    // copy over it, Wine refuses.
    const Bytes copy = imageWith(0xAF, 0x00, 0, 0x35, 7, 7, 7);
    write(image.dir / "copy.gb", copy);
    fs::rename(image.path, image.dir / "old.gb");
    fs::rename(image.dir / "copy.gb", image.path);
    h.combo()->setCurrentIndex(4);
    h.save();

    QCOMPARE(h.messages.size(), 1);
    QCOMPARE(h.messages[0].title, QStringLiteral("Error"));
    QVERIFY2(h.messages[0].text.startsWith(QStringLiteral("\"%1\" was replaced, moved or removed since it was opened")
                                               .arg(shownPath(image.path))),
             qPrintable(h.messages[0].text));
    QVERIFY(image.bytes() == copy);
    QVERIFY(h.window.rom().isOpen());

    // Opening it again, as the message says, saves into the new file.
    h.open(image.path);
    h.combo()->setCurrentIndex(4);
    h.save();
    QCOMPARE(h.messages.size(), 1);
    QCOMPARE(image.bytes().at(0x39), 4);
    QCOMPARE(image.bytes().at(0x53D5), 7);
}

void Form1Test::opensAndSavesANonAsciiPath()
{
    Image image(imageWith(0xAF, 0x00, 0), "\xC3\x91\x61nd\xC3\xBA.gb");  // "Ñandú.gb"
    Harness h;
    h.open(image.path);
    QVERIFY(h.messages.isEmpty());
    QCOMPARE(h.combo()->currentIndex(), 0);
    h.combo()->setCurrentIndex(7);
    h.save();
    QVERIFY(h.messages.isEmpty());
    QCOMPARE(image.bytes().at(0x39), 7);
}

// Deep in a folder tree: over 300 characters, longer than the 260 Windows
// takes without its extended \\?\ form (Wine takes it either way; the form the
// file layer makes is checked by WindowsPathTest in the core's tests). Messages
// show the whole path, in the system's own form.
void Form1Test::opensAndSavesAPathLongerThanWindowsMaxPath()
{
    TempDir dir;
    const fs::path folder = dir.deepFolder();
    const fs::path path = folder / "game.gb";
    QVERIFY(dialogPath(path).size() > 300);
    write(path, imageWith(0xAF, 0x00, 0));

    Harness h;
    h.open(path);
    QVERIFY(h.messages.isEmpty());
    QVERIFY(h.window.rom().isOpen());
    h.combo()->setCurrentIndex(9);
    h.save();
    QVERIFY(h.messages.isEmpty());
    QCOMPARE(read(path).at(0x39), 9);

    h.open(folder / "missing.gb");
    QCOMPARE(h.messages.size(), 1);
    QVERIFY2(h.messages[0].text.startsWith(QStringLiteral("Cannot open \"%1\": ").arg(shownPath(folder / "missing.gb"))),
             qPrintable(h.messages[0].text));
}

// NTFS takes a name with a UTF-16 surrogate that has no pair, which has no
// UTF-8 form: the window reports it, with U+FFFD in its place, and goes on.
void Form1Test::reportsANameWithAnUnpairedSurrogate()
{
#ifndef Q_OS_WIN
    QSKIP("file names are bytes on this system, with no UTF-16 surrogates");
#else
    Image good(imageWith(0xFF, 0x3E, 4));
    const QString name = QStringLiteral("lone ") + QChar(0xD800) + QStringLiteral(" surrogate.gb");
    const fs::path path = good.dir.path() / nameOnDisk(name);
    // A short file, where the system can name it: either way the message quotes the name.
    std::ofstream(path, std::ios::binary) << "too short";

    Harness h;
    h.open(good.path);
    h.answers = {dialogPath(path)};
    h.child<QAction>("abrir")->trigger();
    QCOMPARE(h.messages.size(), 1);
    QCOMPARE(h.messages[0].title, QStringLiteral("Error"));
    const QString shown =
        QDir::toNativeSeparators(dialogPath(good.dir.path())) + QStringLiteral(u"\\lone \uFFFD surrogate.gb\"");
    QVERIFY2(h.messages[0].text.contains(shown), qPrintable(h.messages[0].text));
    QVERIFY2(h.messages[0].text.contains(QStringLiteral("No image is open now")), qPrintable(h.messages[0].text));
    QVERIFY(!h.window.rom().isOpen());

    // The window goes on as before.
    h.open(good.path);
    QCOMPARE(h.messages.size(), 1);
    QCOMPARE(h.combo()->currentIndex(), 4);
#endif
}

// The real message box: the text as plain text, whatever the file is called,
// and wide enough for a window manager to show the title beside its buttons.
void Form1Test::messageBoxShowsTheTextAsItIs()
{
    const QString text = QStringLiteral("Cannot open \"/tmp/Morvane <i>hack & fix%2.gb\": Permission denied.");
    QWidget parent;
    const ShownBox warning =
        whatTheBoxShowed([&] { showMessageBox(&parent, QMessageBox::Warning, QStringLiteral("Error"), text); });
    QVERIFY(warning.wasMessageBox);
    QCOMPARE(warning.text, text);
    QCOMPARE(warning.format, Qt::PlainText);

    const ShownBox plain = whatTheBoxShowed(
        [&] { showMessageBox(&parent, QMessageBox::NoIcon, QStringLiteral("Error"), QStringLiteral("Rom Incorrecto")); });
    QVERIFY(plain.wasMessageBox);
    QVERIFY2(plain.width >= 200, qPrintable(QString::number(plain.width)));
}

// These tests run a second time under a German locale, where the system's own
// texts are German; the messages checked above must still read in English.
// This makes sure that locale really was in force.
void Form1Test::runsUnderTheLocaleAskedFor()
{
    const QByteArray locale = qgetenv("MORVANE_TEST_LOCALE");
    if (locale.isEmpty())
        QSKIP("runs only in the run under another locale");
#ifdef LC_MESSAGES
    QCOMPARE(QByteArray(std::setlocale(LC_MESSAGES, nullptr)), locale);
#endif
    QVERIFY2(QByteArray(std::strerror(ENOENT)) != "No such file or directory", std::strerror(ENOENT));
}

// The window, its File menu and its level list are drawn in the font the
// program carries, at its size, whatever the desktop's font: the layout and the
// 98 % letter spacing of the longest label are tuned to it. Messages and the
// file dialog are the desktop's own and are drawn in the desktop's font, which
// Qt makes the application's font (from the platform theme) before the window
// is made: a user who chose larger text reads them in it.
void Form1Test::keepsItsFontWhileDialogsTakeTheDesktops_data()
{
    QTest::addColumn<QFont>("desktopFont");  // an empty family: Qt's default, left as it is
    QTest::newRow("the platform's default font") << QFont(QString());
    QTest::newRow("a large serif font") << QFont(QStringLiteral("DejaVu Serif"), 20);
}

void Form1Test::keepsItsFontWhileDialogsTakeTheDesktops()
{
    QFETCH(QFont, desktopFont);
    QSize sizeInTheDefaultFont;
    {
        Harness h;
        h.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&h.window));
        sizeInTheDefaultFont = h.window.size();
    }
    const QFont defaultFont = QApplication::font();
    const auto restore = qScopeGuard([&] { QApplication::setFont(defaultFont); });
    if (!desktopFont.family().isEmpty())
        QApplication::setFont(desktopFont);
    const QFontInfo desktop(QApplication::font());
    if (!desktopFont.family().isEmpty())
        QCOMPARE(desktop.family(), desktopFont.family());  // installed (fonts-dejavu-core)

    // Every widget under `top` not drawn in `family` at `pointSize`, one line each.
    const auto drawnInOtherFonts = [](QWidget* top, const QString& family, int pointSize) {
        QList<QWidget*> widgets = top->findChildren<QWidget*>();
        widgets.prepend(top);
        QStringList others;
        for (QWidget* widget : std::as_const(widgets)) {
            const QFontInfo used(widget->font());
            if (used.family() != family || used.pointSize() != pointSize)
                others += QStringLiteral("%1 \"%2\" is drawn in \"%3\" %4 pt, not in \"%5\" %6 pt")
                              .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(),
                                   used.family())
                              .arg(used.pointSize())
                              .arg(family)
                              .arg(pointSize);
        }
        return others.join(QLatin1Char('\n'));
    };

    Harness h;
    h.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h.window));
    QCOMPARE(h.window.size(), sizeInTheDefaultFont);
    QCOMPARE(h.window.centralWidget()->size(), QSize(424, 174));
    // Among them the File menu and the level list's drop-down, windows of their own.
    const QList<QWidget*> children = h.window.findChildren<QWidget*>();
    QVERIFY(children.contains(h.child<QMenu>("fichero")));
    QVERIFY(children.contains(h.combo()->view()));
    // If not: is assets/window-font.ttf compiled in and registered by windowFont()?
    QCOMPARE(drawnInOtherFonts(&h.window, QString::fromLatin1(kWindowFontFamily), 8), QString());

    // The message box as the window shows it, over the window.
    QString boxInOtherFonts = QStringLiteral("no message box came up");
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxInOtherFonts = drawnInOtherFonts(box, desktop.family(), desktop.pointSize());
            box->accept();
        }
    });
    closer.start(0);
    showMessageBox(&h.window, QMessageBox::Warning, QStringLiteral("Error"), QStringLiteral("Rom Incorrecto"));
    closer.stop();
    QCOMPARE(boxInOtherFonts, QString());

    // The file dialog, Qt's own as on a desktop without a native one, over the window.
    QFileDialog dialog(&h.window);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    QCOMPARE(drawnInOtherFonts(&dialog, desktop.family(), desktop.pointSize()), QString());
}

// Qt makes the desktop's font the application's, and follows the desktop
// when its font changes, only as long as the program never sets that font
// (QGuiApplication::setFont ends it for good): making and showing the window
// must not set it, not even for a moment.
void Form1Test::leavesTheApplicationFontToTheDesktop()
{
    // Qt itself may announce a font change (Qt 6.11 does, once, while the
    // window is made); what must never be seen is the application's font set
    // to the window's.
    struct FontChanges : QObject {
        QStringList families;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::ApplicationFontChange)
                families << QApplication::font().family();
            return false;
        }
    } changes;
    qApp->installEventFilter(&changes);
    Harness h;
    h.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h.window));
    qApp->removeEventFilter(&changes);
    QVERIFY2(!changes.families.contains(QString::fromLatin1(kWindowFontFamily)),
             qPrintable(changes.families.join(", ")));
}

// A message naming a file shows every character of the name, in whatever
// script, never an empty box: the desktop's font, or the system's fonts
// through Qt's fallback.
void Form1Test::drawsFileNamesInAnyScript_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("Latin") << QStringLiteral(u"Sauvegard\u00E9 \u00D1and\u00FA \u0141\u00F3d\u017A.gb");
    QTest::newRow("Greek") << QStringLiteral(u"\u0391\u03C0\u03BF\u03B8\u03AE\u03BA\u03B5\u03C5\u03C3\u03B7.gb");
    QTest::newRow("Cyrillic") << QStringLiteral(u"\u0421\u043E\u0445\u0440\u0430\u043D\u0435\u043D\u0438\u0435.gb");
    QTest::newRow("Chinese") << QStringLiteral(u"\u5B58\u6863.gb");
}

void Form1Test::drawsFileNamesInAnyScript()
{
    QFETCH(QString, name);
    const QString text = QStringLiteral("Cannot open \"/tmp/%1\": Permission denied.").arg(name);
    QString shownText;
    QFont shownFont;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        shownText = label->text();
        shownFont = label->font();
        box->accept();
    });
    QWidget parent;
    showMessageBox(&parent, QMessageBox::Warning, QStringLiteral("Error"), text);
    QCOMPARE(shownText, text);

    QTextLayout layout(shownText, shownFont);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList fonts;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        fonts += run.rawFont().familyName();
        QVERIFY2(!run.glyphIndexes().contains(0u),
                 qPrintable(QStringLiteral("\"%1\" has characters that neither \"%2\" nor any system font "
                                           "has a glyph for")
                                .arg(name, run.rawFont().familyName())));
    }
    const QString desktop = QFontInfo(QApplication::font()).family();
    QVERIFY2(fonts.contains(desktop), qPrintable(QStringLiteral("drawn in %1, none of it in the desktop's font %2")
                                                     .arg(fonts.join(", "), desktop)));
}

// These tests run a second time with the system's own copies of the font
// hidden from fontconfig; this makes sure they really were hidden.
void Form1Test::runsWithTheFontsHidden()
{
    const QString hidden = qEnvironmentVariable("MORVANE_TEST_HIDDEN_FONT");
    if (hidden.isEmpty())
        QSKIP("runs only in the run with the system's DejaVu Condensed fonts hidden");
    QVERIFY2(!QFontDatabase::families().contains(hidden), qPrintable(hidden));
    QVERIFY(QFontDatabase::families().contains(QString::fromLatin1(kWindowFontFamily)));
}

void Form1Test::typingIsLimitedPerBox()
{
    Harness h;
    QTest::keyClicks(h.edit("Text1"), QStringLiteral("123"));
    QTest::keyClicks(h.edit("Text2"), QStringLiteral("45"));
    QTest::keyClicks(h.edit("Text3"), QStringLiteral("67"));
    QCOMPARE(h.texts(), QStringList({"12", "4", "6"}));

    // After an image with long values was shown, the limits still bind typing.
    Image image(imageWith(0xAF, 0x00, 0, 0x35, 3, 4, 5));
    h.open(image.path);
    QTest::keyClicks(h.edit("Text1"), QStringLiteral("99"));
    QCOMPARE(h.edit("Text1")->text(), QStringLiteral("39"));
}

// Real keys in the middle of a number: the cursor stays where the user put it,
// undo and redo work, and the typing limits still bind typing and pasting.
void Form1Test::editsInsideANumberLikeAnyTextBox_data()
{
    QTest::addColumn<QByteArray>("box");
    QTest::addColumn<std::uint8_t>("shown");  // the value the opened image holds
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QTestEventList>("keys");
    QTest::addColumn<QString>("expected");

    const auto keys = [](std::initializer_list<std::variant<Qt::Key, QKeyCombination, const char*>> steps) {
        QTestEventList list;
        for (const auto& step : steps) {
            if (const auto* key = std::get_if<Qt::Key>(&step))
                list.addKeyClick(*key);
            else if (const auto* combination = std::get_if<QKeyCombination>(&step))
                list.addKeyClick(combination->key(), combination->keyboardModifiers());
            else
                list.addKeyClicks(QString::fromLatin1(std::get<const char*>(step)));
        }
        return list;
    };
    const QKeyCombination undo = Qt::CTRL | Qt::Key_Z;
    const QKeyCombination redo = Qt::CTRL | Qt::SHIFT | Qt::Key_Z;
    const QKeyCombination selectRight = Qt::SHIFT | Qt::Key_Right;
    const QKeyCombination paste = Qt::CTRL | Qt::Key_V;

    QTest::newRow("backspace in the middle, then type") << QByteArray("Text1") << std::uint8_t(12) << QString()
        << keys({Qt::Key_Home, Qt::Key_Right, Qt::Key_Backspace, "3"}) << "32";
    QTest::newRow("delete in the middle, then type") << QByteArray("Text1") << std::uint8_t(12) << QString()
        << keys({Qt::Key_Home, Qt::Key_Delete, "7"}) << "72";
    QTest::newRow("undo back to the value shown") << QByteArray("Text1") << std::uint8_t(12) << QString()
        << keys({Qt::Key_Home, Qt::Key_Right, Qt::Key_Backspace, "3", undo, undo}) << "12";
    QTest::newRow("redo after undo") << QByteArray("Text1") << std::uint8_t(12) << QString()
        << keys({Qt::Key_Home, Qt::Key_Right, Qt::Key_Backspace, "3", undo, undo, redo, redo}) << "32";
    QTest::newRow("paste over a selection") << QByteArray("Text1") << std::uint8_t(12) << QStringLiteral("9")
        << keys({Qt::Key_Home, selectRight, paste}) << "92";
    QTest::newRow("paste is cut to the typing limit") << QByteArray("Text1") << std::uint8_t(12)
        << QStringLiteral("987") << keys({Qt::Key_Home, selectRight, paste}) << "92";
    QTest::newRow("a full box takes no typing in the middle") << QByteArray("Text1") << std::uint8_t(12)
        << QString() << keys({Qt::Key_Home, Qt::Key_Right, "5"}) << "12";
    QTest::newRow("one-character box: replace by selection") << QByteArray("Text2") << std::uint8_t(4)
        << QString() << keys({Qt::Key_Home, selectRight, "8"}) << "8";
    QTest::newRow("long value: shorten in the middle") << QByteArray("Text3") << std::uint8_t(255) << QString()
        << keys({Qt::Key_Home, Qt::Key_Right, Qt::Key_Delete}) << "25";
    QTest::newRow("long value: no typing it longer again") << QByteArray("Text3") << std::uint8_t(255)
        << QString() << keys({Qt::Key_Home, Qt::Key_Right, Qt::Key_Delete, "9"}) << "25";
    QTest::newRow("long value: paste cut to its length") << QByteArray("Text3") << std::uint8_t(255)
        << QStringLiteral("1234") << keys({Qt::Key_Home, Qt::SHIFT | Qt::Key_End, paste}) << "123";
    QTest::newRow("long value: undo restores it whole") << QByteArray("Text3") << std::uint8_t(255) << QString()
        << keys({Qt::Key_End, Qt::Key_Backspace, Qt::Key_Backspace, undo}) << "255";
}

void Form1Test::editsInsideANumberLikeAnyTextBox()
{
    QFETCH(QByteArray, box);
    QFETCH(std::uint8_t, shown);
    QFETCH(QString, clipboard);
    QFETCH(QTestEventList, keys);
    QFETCH(QString, expected);

    Image image(imageWith(0xAF, 0x00, 0, 0x35, shown, shown, shown));
    Harness h;
    h.window.show();
    QVERIFY_ACTIVE_OR_SKIP(&h.window);
    h.open(image.path);
    if (!clipboard.isNull())
        QGuiApplication::clipboard()->setText(clipboard);
    QLineEdit* edit = h.edit(box.constData());
    edit->setFocus();
    keys.simulate(edit);
    QCOMPARE(edit->text(), expected);

    // What the box shows is what Save writes.
    h.combo()->setCurrentIndex(0);
    h.save();
    QVERIFY(h.messages.isEmpty());
    const int offset = box == "Text1" ? 0x53D5 : box == "Text2" ? 0x53D0 : 0x21CF;
    QCOMPARE(int(image.bytes().at(offset)), expected.toInt());
}

void Form1Test::valuesLongerThanTheTypingLimitStayWhole()
{
    Image image(imageWith(0xAF, 0x00, 0x11, 0x35, 255, 12, 100));
    const Bytes before = image.bytes();
    Harness h;
    h.open(image.path);
    QCOMPARE(h.texts(), QStringList({"255", "12", "100"}));

    h.save();
    QVERIFY(h.messages.isEmpty());
    QCOMPARE(differences(before, image.bytes()), (std::vector<std::int64_t>{0x38, 0x39, 0x3A, 0x3BA}));

    // Shortening such a value works; typing more than the limit again does not.
    QLineEdit* energy = h.edit("Text2");
    energy->setFocus();
    energy->end(false);
    QTest::keyClick(energy, Qt::Key_Backspace);
    QCOMPARE(energy->text(), QStringLiteral("1"));
    QTest::keyClicks(energy, QStringLiteral("9"));
    QCOMPARE(energy->text(), QStringLiteral("1"));
}

void Form1Test::typedLevelTextSelectsNoItem()
{
    Image image(imageWith(0xFF, 0x3E, 6));
    const Bytes before = image.bytes();
    Harness h;
    h.window.show();
    QVERIFY_ACTIVE_OR_SKIP(&h.window);
    h.open(image.path);
    QCOMPARE(h.combo()->currentIndex(), 6);

    QLineEdit* field = h.combo()->lineEdit();
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Nivel 2"));
    QCOMPARE(field->text(), QStringLiteral("Nivel 2"));  // not completed to a label
    QTest::keyClicks(field, QStringLiteral(" Bonus"));
    QCOMPARE(field->text(), QStringLiteral("Nivel 2 Bonus"));

    // Leaving the field, as opening the File menu does, picks no item either
    // (the list keeps the item it had; Save below finds no level).
    h.edit("Text1")->setFocus();
    QVERIFY(h.edit("Text1")->hasFocus());
    QCOMPARE(h.combo()->currentIndex(), 6);
    QCOMPARE(h.combo()->currentText(), QStringLiteral("Nivel 2 Bonus"));

    h.save();
    QCOMPARE(h.messages.size(), 1);
    QVERIFY(h.messages[0].text.contains(QStringLiteral("no start level is selected")));
    QVERIFY(image.bytes() == before);

    // Picking from the list still selects.
    h.combo()->setCurrentIndex(2);
    h.save();
    QCOMPARE(h.messages.size(), 1);
    QCOMPARE(image.bytes().at(0x39), 2);
}

void Form1Test::enterInTheLevelFieldAddsNoItem()
{
    Harness h;
    h.window.show();
    QVERIFY_ACTIVE_OR_SKIP(&h.window);
    QLineEdit* field = h.combo()->lineEdit();
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Nivel 9"));
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClicks(field, QStringLiteral("x"));
    QTest::keyClick(h.combo(), Qt::Key_Enter);
    QCOMPARE(h.combo()->count(), 17);
    QCOMPARE(h.combo()->currentIndex(), -1);
    QCOMPARE(h.combo()->itemText(16), QStringLiteral("Nivel 6 Part 2"));
}

// Typing into the level field after a pick selects no level, yet the field
// keeps its undo history like any text field.
void Form1Test::levelFieldKeepsItsUndo()
{
    Image image(imageWith(0xFF, 0x3E, 6));
    Harness h;
    h.window.show();
    QVERIFY_ACTIVE_OR_SKIP(&h.window);
    h.open(image.path);
    const QString picked = h.combo()->itemText(6);
    QLineEdit* field = h.combo()->lineEdit();
    field->setFocus();
    h.key(Qt::Key_End);
    h.key(Qt::Key_Backspace);
    h.key(Qt::Key_X);
    const QString typed = picked.chopped(1) + QLatin1Char('x');
    QCOMPARE(field->text(), typed);
    h.save();
    QCOMPARE(h.messages.size(), 1);
    QVERIFY(h.messages[0].text.contains(QStringLiteral("no start level is selected")));
    QVERIFY(field->hasFocus());

    h.key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(field->text(), picked.chopped(1));
    h.key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(field->text(), picked);
    h.key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(field->text(), picked.chopped(1));

    // An undone edit is still typing: only a pick from the list selects, the
    // same item too.
    h.key(Qt::Key_Z, Qt::ControlModifier);
    h.save();
    QCOMPARE(h.messages.size(), 2);
    h.key(Qt::Key_F4);
    QTRY_VERIFY(h.combo()->view()->isVisible());
    h.key(Qt::Key_Return);
    QTRY_VERIFY(!h.combo()->view()->isVisible());
    QCOMPARE(field->text(), picked);
    h.save();
    QCOMPARE(h.messages.size(), 2);
    QCOMPARE(image.bytes().at(0x39), 6);
}

// After each command and each message, and after Escape closes the menu,
// the next keystroke lands in the control that had the keyboard. Real keys
// open the menu, and real modal dialogs take the keyboard meanwhile.
void Form1Test::keyboardComesBackToTheControl_data()
{
    QTest::addColumn<bool>("imageOpen");
    QTest::addColumn<QString>("answer");  // the Open dialog's answer: a file in the image's folder, "" to cancel
    // QKeySequence rather than QList<int>: registering QList<int> as test data
    // hands Qt a std::function, which does not link with libc++.
    QTest::addColumn<QKeySequence>("keys");  // after Alt+F
    QTest::addColumn<int>("messages");

    QTest::newRow("Open chosen") << false << "game.gb" << QKeySequence(Qt::Key_O) << 0;
    QTest::newRow("Open cancelled") << true << "" << QKeySequence(Qt::Key_O) << 0;
    QTest::newRow("Open refused") << false << "missing.gb" << QKeySequence(Qt::Key_O) << 1;
    QTest::newRow("Open of an incorrect image") << false << "incorrect.gb" << QKeySequence(Qt::Key_O) << 1;
    QTest::newRow("Save") << true << "" << QKeySequence(Qt::Key_S) << 0;
    QTest::newRow("Save refused") << false << "" << QKeySequence(Qt::Key_S) << 1;
    QTest::newRow("Escape closes the menu") << true << "" << QKeySequence(Qt::Key_Escape) << 0;
    QTest::newRow("Escape after moving in the menu") << true << ""
                                                      << QKeySequence(Qt::Key_Down, Qt::Key_Escape) << 0;
}

void Form1Test::keyboardComesBackToTheControl()
{
    QFETCH(bool, imageOpen);
    QFETCH(QString, answer);
    QFETCH(QKeySequence, keys);
    QFETCH(int, messages);

    Image image(imageWith(0xAF, 0x00, 0, 0x35, 3, 4, 5));
    write(image.dir / "incorrect.gb", imageWith(0xAF, 0x01, 0, 0x35, 3, 4, 5));
    Harness h;
    h.window.show();
    QVERIFY_ACTIVE_OR_SKIP(&h.window);
    if (imageOpen)
        h.open(image.path);
    h.modalDialogs = true;
    h.answers = {answer.isEmpty() ? QString() : dialogPath(image.dir.path() / nameOnDisk(answer))};

    QLineEdit* lives = h.edit("Text1");
    lives->setFocus();
    QTRY_VERIFY(lives->hasFocus());
    h.key(Qt::Key_F, Qt::AltModifier);
    QTRY_VERIFY(h.child<QMenu>("fichero")->isVisible());
    for (int i = 0; i < keys.count(); ++i)
        h.key(keys[i].key());
    QTRY_VERIFY(!h.child<QMenu>("fichero")->isVisible());
    QCOMPARE(h.messages.size(), messages);

    // The window manager's part: the window is active again once no dialog is.
    h.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&h.window));
    QTRY_COMPARE(QApplication::focusWidget(), lives);
    const QString before = lives->text();
    lives->end(false);
    h.key(Qt::Key_7);
    QCOMPARE(lives->text(), before + QLatin1Char('7'));
    h.key(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), h.edit("Text2"));
}

// Tab into the group of radio buttons lands on the chosen one, the first when
// none is chosen; the arrow keys still move between them.
void Form1Test::tabLandsOnTheChosenOption_data()
{
    QTest::addColumn<QByteArray>("chosen");
    QTest::addColumn<QByteArray>("landsOn");
    QTest::newRow("none chosen") << QByteArray() << QByteArray("Option1");
    QTest::newRow("Yes chosen") << QByteArray("Option1") << QByteArray("Option1");
    QTest::newRow("No chosen") << QByteArray("Option2") << QByteArray("Option2");
}

void Form1Test::tabLandsOnTheChosenOption()
{
    QFETCH(QByteArray, chosen);
    QFETCH(QByteArray, landsOn);
    Harness h;
    h.window.show();
    QVERIFY_ACTIVE_OR_SKIP(&h.window);
    if (!chosen.isEmpty())
        h.child<QRadioButton>(chosen.constData())->click();

    h.edit("Text3")->setFocus();
    QTRY_VERIFY(h.edit("Text3")->hasFocus());
    h.key(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), h.child<QWidget>(landsOn.constData()));
    h.key(Qt::Key_Tab);  // one stop for the group: on to the first control
    QCOMPARE(QApplication::focusWidget(), h.combo());
    h.key(Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), h.child<QWidget>(landsOn.constData()));

    // The arrow keys move to the other one, and choose it if one was chosen;
    // Tab comes back to where they moved.
    h.key(landsOn == "Option1" ? Qt::Key_Right : Qt::Key_Left);
    QRadioButton* other = landsOn == "Option1" ? h.no() : h.yes();
    QCOMPARE(QApplication::focusWidget(), other);
    QCOMPARE(other->isChecked(), !chosen.isEmpty());
    h.edit("Text3")->setFocus();
    h.key(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), other);
}

QTEST_MAIN(Form1Test)
#include "Form1Test.moc"
