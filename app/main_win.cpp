// The saver's entry point. The system's screen-saver mechanism starts it with
// /S when the saver is due; every other start ends it at once.
#include <windows.h>

#include "forms/application_win.h"
#include "platform/command_line.h"
#include "saver_window/scrn_frm.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  if (UpperCase(ParamStr(GetCommandLineA(), 1)) != "/S") return 0;
  Application.Initialize();
  Application.SetTitle("Nebulo Bildschirmschoner");
  Application.CreateForm(ScrnFrm);
  Application.ShowMainForm = false;
  Application.Run();
  return 0;
}
