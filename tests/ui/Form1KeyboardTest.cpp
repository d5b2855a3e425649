// The window by keyboard and to a screen reader: the names of the controls,
// typing and its limits, the level field, Tab, and where the keyboard lands
// after a command or a message.

#include "Form1Harness.h"
#include "WindowTestMain.h"

#include <QAccessible>
#include <QTest>
#include <QtWidgets>

#include <variant>

using namespace testimage;

class Form1KeyboardTest : public QObject {
    Q_OBJECT

private slots:
    void namesEachTextBoxByItsLabel();
    void namesTheLevelBoxAndTheMenuForScreenReaders();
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

namespace {

// When the level list was shown and hidden, in ms since F4, and whether any
// window of the program had the keyboard as it was hidden.
class LevelListWatch : public QObject {
public:
    explicit LevelListWatch(QWidget* list)
    {
        list->installEventFilter(this);
        clock.start();
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show && shownAt < 0)
            shownAt = clock.elapsed();
        if (event->type() == QEvent::Hide && hiddenAt < 0) {
            hiddenAt = clock.elapsed();
            keyboardInTheProgram = QGuiApplication::focusWindow() != nullptr;
        }
        return false;
    }
    QElapsedTimer clock;
    qint64 shownAt = -1;
    qint64 hiddenAt = -1;
    bool keyboardInTheProgram = false;
};

}  // namespace

void Form1KeyboardTest::namesEachTextBoxByItsLabel()
{
    Form1Harness h;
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
void Form1KeyboardTest::namesTheLevelBoxAndTheMenuForScreenReaders()
{
    Image image(imageWith(0xFF, 0x3E, 8));
    Form1Harness h;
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

void Form1KeyboardTest::typingIsLimitedPerBox()
{
    Form1Harness h;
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
void Form1KeyboardTest::editsInsideANumberLikeAnyTextBox_data()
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

void Form1KeyboardTest::editsInsideANumberLikeAnyTextBox()
{
    QFETCH(QByteArray, box);
    QFETCH(std::uint8_t, shown);
    QFETCH(QString, clipboard);
    QFETCH(QTestEventList, keys);
    QFETCH(QString, expected);

    Image image(imageWith(0xAF, 0x00, 0, 0x35, shown, shown, shown));
    Form1Harness h;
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

void Form1KeyboardTest::valuesLongerThanTheTypingLimitStayWhole()
{
    Image image(imageWith(0xAF, 0x00, 0x11, 0x35, 255, 12, 100));
    const Bytes before = image.bytes();
    Form1Harness h;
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

void Form1KeyboardTest::typedLevelTextSelectsNoItem()
{
    Image image(imageWith(0xFF, 0x3E, 6));
    const Bytes before = image.bytes();
    Form1Harness h;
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

void Form1KeyboardTest::enterInTheLevelFieldAddsNoItem()
{
    Form1Harness h;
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
void Form1KeyboardTest::levelFieldKeepsItsUndo()
{
    Image image(imageWith(0xFF, 0x3E, 6));
    Form1Harness h;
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
    QWidget* list = h.combo()->view()->window();
    LevelListWatch watch(list);
    h.key(Qt::Key_F4);
    QTRY_VERIFY2(watch.shownAt >= 0, "F4 opened no level list");
    if (qEnvironmentVariableIsSet("MORVANE_TEST_SYSTEM_CLOSES_THE_LIST")) {
        // Wine 10 set to Windows 10 (tests/windows/check_form1.py) takes the
        // keyboard from the program as the list opens here, and the list
        // closes with it, as a popup does when its program is deactivated.
        // Only that, seen so, is reported and the list opened again.
        QTRY_VERIFY2(watch.hiddenAt >= 0, "the level list stayed open: the system did not close it as this run expects");
        QVERIFY2(!watch.keyboardInTheProgram, "the level list closed while the program had the keyboard: "
                                              "not the system's doing");
        qInfo("as expected here, the system took the keyboard from the program as F4 opened the level list, "
              "which closed %lld ms after it opened, no window of the program having the keyboard then",
              watch.hiddenAt - watch.shownAt);
        h.key(Qt::Key_F4);
    }
    QTRY_VERIFY(list->isVisible());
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
void Form1KeyboardTest::keyboardComesBackToTheControl_data()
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

void Form1KeyboardTest::keyboardComesBackToTheControl()
{
    QFETCH(bool, imageOpen);
    QFETCH(QString, answer);
    QFETCH(QKeySequence, keys);
    QFETCH(int, messages);

    Image image(imageWith(0xAF, 0x00, 0, 0x35, 3, 4, 5));
    write(image.dir / "incorrect.gb", imageWith(0xAF, 0x01, 0, 0x35, 3, 4, 5));
    Form1Harness h;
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
void Form1KeyboardTest::tabLandsOnTheChosenOption_data()
{
    QTest::addColumn<QByteArray>("chosen");
    QTest::addColumn<QByteArray>("landsOn");
    QTest::newRow("none chosen") << QByteArray() << QByteArray("Option1");
    QTest::newRow("Yes chosen") << QByteArray("Option1") << QByteArray("Option1");
    QTest::newRow("No chosen") << QByteArray("Option2") << QByteArray("Option2");
}

void Form1KeyboardTest::tabLandsOnTheChosenOption()
{
    QFETCH(QByteArray, chosen);
    QFETCH(QByteArray, landsOn);
    Form1Harness h;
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

WINDOW_TEST_MAIN(Form1KeyboardTest)
#include "Form1KeyboardTest.moc"
