// The names TScrnFrm publishes to its layout: the one control field and the
// two handlers. Portable, so that the layout can be checked without Windows.
#pragma once

#include "forms/form_design.h"

inline TPublished ScrnFrmPublished() {
  return {{{"Image1", "TImage"}}, {"FormCreate", "Image1Click"}};
}
