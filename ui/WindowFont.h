#pragma once

#include <QFont>

// The family of the font the program carries: DejaVu Sans Condensed, cut by
// assets/make_font.py to the characters of Western European text and renamed,
// so that no installed font can stand in for it.
inline constexpr char kWindowFontFamily[] = "MORVANE DejaVu Sans Condensed";

// The font of the window, 8 pt of the font it carries, which this registers
// with Qt on the first call. The window looks the same on every
// system; characters the font lacks come from the system's fonts through
// Qt's fallback.
QFont windowFont();
