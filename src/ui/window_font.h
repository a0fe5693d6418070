// The font of the main window and the About box.
#pragma once

#include <QFont>

namespace morvane {

// MS Sans Serif at 11 pixels where it exists; Liberation Sans has the same
// widths as the Windows sans-serif faces, so texts fit the designed sizes.
QFont WindowFont();

}  // namespace morvane
