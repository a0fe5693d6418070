/*
 * Lists the families in order of preference, with a sans-serif hint as the last resort.
 */
#include "ui/window_font.h"

#include <QStringList>

namespace morvane {

QFont WindowFont() {
  QFont font;
  font.setFamilies({"MS Sans Serif", "Liberation Sans", "Arial", "DejaVu Sans Condensed"});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  return font;
}

}  // namespace morvane
