// The window as it opens: its title, menu, level list and picture, where each
// control sits, and its texts shown whole; maximized or full screen and back.

#include "Form1Harness.h"
#include "WindowTestMain.h"

#include <QTest>
#include <QtWidgets>

class Form1LayoutTest : public QObject {
    Q_OBJECT

private slots:
    void startsEmptyWithTheLevelsListed();
    void laysOutTheControlsAsDrawn();
    void showsEveryTextWhole();
    void maximizedOrFullScreenKeepsTheControlsAndRestoresTheSize_data();
    void maximizedOrFullScreenKeepsTheControlsAndRestoresTheSize();
};

void Form1LayoutTest::startsEmptyWithTheLevelsListed()
{
    Form1Harness h;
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

void Form1LayoutTest::laysOutTheControlsAsDrawn()
{
    Form1Harness h;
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

void Form1LayoutTest::showsEveryTextWhole()
{
    Form1Harness h;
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

// Qt's own title bar on Wayland offers maximize whatever the window says, and
// the compositor closes a program whose window then keeps its fixed size.
// Asked as that button asks, through the window itself: the window takes the
// size it is given with every control in its place, and gets its fixed size
// back when restored.
void Form1LayoutTest::maximizedOrFullScreenKeepsTheControlsAndRestoresTheSize_data()
{
    QTest::addColumn<Qt::WindowState>("state");
    QTest::newRow("maximized") << Qt::WindowMaximized;
    QTest::newRow("full screen") << Qt::WindowFullScreen;
}

void Form1LayoutTest::maximizedOrFullScreenKeepsTheControlsAndRestoresTheSize()
{
    QFETCH(Qt::WindowState, state);
#ifdef Q_OS_WIN
    if (state == Qt::WindowMaximized)
        QSKIP("Windows maximizes a window no larger than its maximum size, which is its fixed size here");
#endif
    // KWin, as Windows, leaves a window of fixed size as it is; its runner
    // (tests/ui/run_under_kwin.sh) says so.
    if (state == Qt::WindowMaximized && qEnvironmentVariableIsSet("MORVANE_TEST_FIXED_SIZE_NOT_MAXIMIZED"))
        QSKIP("this compositor maximizes no window of fixed size");
    Form1Harness h;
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

WINDOW_TEST_MAIN(Form1LayoutTest)
#include "Form1LayoutTest.moc"
