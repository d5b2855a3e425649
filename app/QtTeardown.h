#pragma once

class QWidget;

// Under Wayland, Qt's teardown of its connection can hang or crash the
// process on its way out (QtTeardown.cpp says where and on which Qt). There
// the program ends without it, as soon as its window has closed.

// Ends the process with `status` at once, without Qt's teardown, where that
// teardown may hang. Elsewhere it returns, and the program ends as usual.
void skipQtTeardownWhereItHangs(int status);

// Where the teardown may hang, ends the process with status 0 as soon as
// `window` accepts a close, before Qt hides it; elsewhere the window closes as
// usual. The window's own close handling runs first and may refuse.
void endAtCloseWhereQtTeardownHangs(QWidget& window);
