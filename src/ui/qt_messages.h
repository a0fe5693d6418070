// Qt's own remarks (no XDG_RUNTIME_DIR, what the offscreen platform cannot
// do, ...) tell a user of this program nothing to act on, so they stay off
// the terminal. The program's own warnings go to standard error without Qt
// and are not touched; Qt's errors (critical, fatal) still show.
#pragma once

#include <QtGlobal>

namespace morvane {

// Whether a Qt message of this type reaches standard error.
bool ShowsQtMessage(QtMsgType type);

// Filters Qt's messages from now on, unless QT_LOGGING_RULES is set: then
// the user asked for Qt's logging and gets it as Qt gives it.
void QuietQtMessages();

}  // namespace morvane
