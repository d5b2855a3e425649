#pragma once

#include "QtTeardown.h"

#include <QApplication>
#include <QTest>

// QTEST_MAIN's program, ending as the program does: under Wayland without
// Qt's teardown, which can hang after the last test as after the last window.
#define WINDOW_TEST_MAIN(TestObject)                                \
    int main(int argc, char* argv[])                                \
    {                                                               \
        QApplication app(argc, argv);                               \
        app.setAttribute(Qt::AA_Use96Dpi, true);                    \
        int status = 0;                                             \
        {                                                           \
            TestObject test;                                        \
            status = QTest::qExec(&test, argc, argv);               \
        }                                                           \
        skipQtTeardownWhereItHangs(status);                         \
        return status;                                              \
    }
