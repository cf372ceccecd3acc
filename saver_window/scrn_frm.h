// TScrnFrm, the saver's one window: while it is created it captures the
// primary display, blurs the picture and fades it in over the display; a
// click on the picture ends the program.
#pragma once

#include <string>

#include "platform/form_win.h"
#include "platform/image_win.h"
#include "saver_window/scrn_frm_published.h"

constexpr int FadeSteps = 25;

class TScrnFrm : public TForm {
 public:
  // Published: the layout binds these by name.
  TImage* Image1 = nullptr;
  void FormCreate(TObject* Sender);
  void Image1Click(TObject* Sender);

 protected:
  const char* ClassName() const override { return "TScrnFrm"; }
  TPublished Published() const override { return ScrnFrmPublished(); }
  TImage** FieldAddress(const std::string& Name) override;
  TNotifyEvent MethodAddress(const std::string& Name) override;
};

extern TScrnFrm* ScrnFrm;
