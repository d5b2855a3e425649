#pragma once

// What every window test starts from: a fresh window whose file dialog and
// message box answer from the test, the images it opens, and the paths as the
// window takes and shows them.

#include "Form1.h"
#include "TestImage.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QTest>
#include <QtWidgets>

#include <cstdint>
#include <filesystem>
#include <string>

// Headless Weston has no seat: no window there ever gets the keyboard, so
// what needs an active window is checked on the other platforms and
// compositors. Its runner (tests/ui/run_under_weston.sh) says so. A Wayland
// client cannot activate its window, and Qt's wait for that gives up at once
// there: the compositor's activation is waited for.
#define QVERIFY_ACTIVE_OR_SKIP(window)                                                                    \
    do {                                                                                                 \
        if (qEnvironmentVariableIsSet("MORVANE_TEST_NO_SEAT"))                                           \
            QSKIP("headless Weston has no keyboard, so no window becomes active");                       \
        if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))                      \
            QVERIFY(QTest::qWaitForWindowExposed(window));                                               \
        else                                                                                             \
            QVERIFY(QTest::qWaitForWindowActive(window));                                                \
        QTRY_VERIFY((window)->isActiveWindow());                                                         \
    } while (false)

// A path as the file dialog gives it: with Qt's "/" on every system.
QString dialogPath(const std::filesystem::path& path);

// A path as the window's messages show it: in the system's own form.
QString shownPath(const std::filesystem::path& path);

// A file name as the system stores it: UTF-16 on Windows, bytes elsewhere.
std::filesystem::path nameOnDisk(const QString& name);

struct Message {
    QMessageBox::Icon icon;
    QString title;
    QString text;
};

// A fresh window whose file dialog and message box answer from the test.
struct Form1Harness {
    QStringList answers;  // paths the file dialog returns, "" for Cancel
    QList<Message> messages;
    bool modalDialogs = false;  // each answer comes from a modal dialog shown for it
    Form1 window;

    Form1Harness();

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

    void open(const std::filesystem::path& path);
    void cancelOpen();
    void save();

    // A key as the window system delivers it: to whatever has the keyboard.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

    // Replaces a text box's text by keystrokes, as a user does.
    void type(QLineEdit* edit, const QString& text);

    QStringList texts() const;
};

// An image with the hook bytes, numbers and lives byte given.
testimage::Bytes imageWith(std::uint8_t hookSite, std::uint8_t vectorOpcode, std::uint8_t startLevel,
                           std::uint8_t livesDecrement = 0x35, std::uint8_t lives = 3, std::uint8_t energyFirst = 4,
                           std::uint8_t energyLater = 5);

// An image in a folder of its own, removed with it.
struct Image {
    testimage::TempDir dir;
    std::filesystem::path path;
    // The name in UTF-8.
    explicit Image(const testimage::Bytes& bytes, const std::string& name = "game.gb");
    testimage::Bytes bytes() const { return testimage::read(path); }
};
