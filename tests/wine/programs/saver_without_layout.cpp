// Test-only: a form class whose layout resource is missing from the
// executable. Its creation fails outside any creation handler, so the error
// leaves the entry point and the program ends as unhandled errors end it.
#include <windows.h>

#include "forms/application_win.h"
#include "forms/form_win.h"

namespace {

class TNoLayoutFrm : public TForm {
 protected:
  const char* ClassName() const override { return "TNoLayoutFrm"; }
  TPublished Published() const override { return {}; }
  TImage** FieldAddress(const std::string&) override { return nullptr; }
  TNotifyEvent MethodAddress(const std::string&) override { return nullptr; }
};

TNoLayoutFrm* NoLayoutFrm = nullptr;

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  Application.Initialize();
  Application.SetTitle("Nebulo Bildschirmschoner");
  Application.CreateForm(NoLayoutFrm);
  Application.Run();
  return 0;
}
