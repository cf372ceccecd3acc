// The screen object: the size of the primary display, asked of the system
// each time, so that a change of display mode is seen at once.
#pragma once

class TScreen {
 public:
  int Width() const;
  int Height() const;
};

extern TScreen Screen;
