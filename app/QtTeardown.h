#pragma once

// Ends the process with `status` at once, without Qt's teardown, where that
// teardown is known to hang: under Wayland with the Qt versions named in
// QtTeardown.cpp. Elsewhere it returns, and the program ends as usual.
void skipQtTeardownWhereItHangs(int status);
