// What is drawn: labels clear of their boxes and the title picture in whole
// pixels at every display scale, a fill that overflows Qt's rasterizer, the
// window's own font beside the desktop's, file names in any script, and
// Windows' light or dark look.

#include "Form1Harness.h"
#include "WindowTestMain.h"
#include "WindowFont.h"

#include <QTest>
#include <QtWidgets>

#include <cmath>
#include <numbers>

class Form1DrawingTest : public QObject {
    Q_OBJECT

private slots:
    void drawsEveryLabelClearOfItsBox();
    void drawsThePictureWithWholePixels();
    void fillsAPathThatOverflowsTheRasterizersCells();
    void keepsItsFontWhileDialogsTakeTheDesktops_data();
    void keepsItsFontWhileDialogsTakeTheDesktops();
    void leavesTheApplicationFontToTheDesktop();
    void drawsFileNamesInAnyScript_data();
    void drawsFileNamesInAnyScript();
    void runsWithTheFontsHidden();
    void followsWindowsLook();
};

// What is really drawn, at the display scale these tests run under (they run
// at 1, 1.5 and 2): each label's text ends at least one device pixel before
// the box beside it and before its own edge, where it would be cut.
void Form1DrawingTest::drawsEveryLabelClearOfItsBox()
{
    Form1Harness h;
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
void Form1DrawingTest::drawsThePictureWithWholePixels()
{
    Form1Harness h;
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
// of its ring: this fill overflows the buffer in band after band, and must
// still draw the star whole.
void Form1DrawingTest::fillsAPathThatOverflowsTheRasterizersCells()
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

// The window, its File menu and its level list are drawn in the font the
// program carries, at its size, whatever the desktop's font: the layout and the
// 98 % letter spacing of the longest label are tuned to it. Messages and the
// file dialog are the desktop's own and are drawn in the desktop's font, which
// Qt makes the application's font (from the platform theme) before the window
// is made: a user who chose larger text reads them in it.
void Form1DrawingTest::keepsItsFontWhileDialogsTakeTheDesktops_data()
{
    QTest::addColumn<QFont>("desktopFont");  // an empty family: Qt's default, left as it is
    QTest::newRow("the platform's default font") << QFont(QString());
    QTest::newRow("a large serif font") << QFont(QStringLiteral("DejaVu Serif"), 20);
}

void Form1DrawingTest::keepsItsFontWhileDialogsTakeTheDesktops()
{
    QFETCH(QFont, desktopFont);
    QSize sizeInTheDefaultFont;
    {
        Form1Harness h;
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

    Form1Harness h;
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
void Form1DrawingTest::leavesTheApplicationFontToTheDesktop()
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
    Form1Harness h;
    h.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h.window));
    qApp->removeEventFilter(&changes);
    QVERIFY2(!changes.families.contains(QString::fromLatin1(kWindowFontFamily)),
             qPrintable(changes.families.join(", ")));
}

// A message naming a file shows every character of the name, in whatever
// script, never an empty box: the desktop's font, or the system's fonts
// through Qt's fallback.
void Form1DrawingTest::drawsFileNamesInAnyScript_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("Latin") << QStringLiteral(u"Sauvegard\u00E9 \u00D1and\u00FA \u0141\u00F3d\u017A.gb");
    QTest::newRow("Greek") << QStringLiteral(u"\u0391\u03C0\u03BF\u03B8\u03AE\u03BA\u03B5\u03C5\u03C3\u03B7.gb");
    QTest::newRow("Cyrillic") << QStringLiteral(u"\u0421\u043E\u0445\u0440\u0430\u043D\u0435\u043D\u0438\u0435.gb");
    QTest::newRow("Chinese") << QStringLiteral(u"\u5B58\u6863.gb");
}

void Form1DrawingTest::drawsFileNamesInAnyScript()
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
void Form1DrawingTest::runsWithTheFontsHidden()
{
    const QString hidden = qEnvironmentVariable("MORVANE_TEST_HIDDEN_FONT");
    if (hidden.isEmpty())
        QSKIP("runs only in the run with the system's DejaVu Condensed fonts hidden");
    QVERIFY2(!QFontDatabase::families().contains(hidden), qPrintable(hidden));
    QVERIFY(QFontDatabase::families().contains(QString::fromLatin1(kWindowFontFamily)));
}

// On Windows the window takes Windows' look: Windows 11's style, light or
// dark as Windows' settings say, and the Vista style before Windows 11. The
// checks under Wine set Windows' version and mode, and say which style and
// colour scheme to expect; elsewhere there is no such look to follow.
void Form1DrawingTest::followsWindowsLook()
{
    const QString style = qEnvironmentVariable("MORVANE_TEST_STYLE");
    const QString scheme = qEnvironmentVariable("MORVANE_TEST_COLOR_SCHEME");
    if (style.isEmpty() || scheme.isEmpty())
        QSKIP("runs where the checks under Wine say which look Windows has");
    Form1Harness h;
    h.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h.window));
    QCOMPARE(QApplication::style()->name().toLower(), style);
    const bool dark = scheme == QLatin1String("dark");
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    QCOMPARE(QGuiApplication::styleHints()->colorScheme(), dark ? Qt::ColorScheme::Dark : Qt::ColorScheme::Light);
#endif
    // Dark mode: light text on a dark window; light mode the other way round.
    QCOMPARE(h.window.palette().color(QPalette::Window).lightness() < 128, dark);
    QCOMPARE(h.child<QLabel>("Label2")->palette().color(QPalette::WindowText).lightness() > 128, dark);
}

WINDOW_TEST_MAIN(Form1DrawingTest)
#include "Form1DrawingTest.moc"
