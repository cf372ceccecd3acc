// TForm: a top-level window whose layout, properties and event bindings come
// from its form resource, the data resource named after its class in capitals.
// The system window is made when it is first needed, at the latest by Show.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "forms/application_win.h"
#include "forms/events.h"
#include "forms/form_design.h"
#include "forms/image_win.h"

// The resource is missing from the executable.
class EResNotFound : public Exception {
 public:
  using Exception::Exception;
};

class TForm : public TCustomForm, public TObject {
 public:
  TForm() = default;
  ~TForm() override;

  // Reads the layout, binds the handlers, then runs the creation handler.
  // Errors of the layout pass to the caller; errors of the creation handler
  // are reported by the application and go no further.
  void Create() override;

  // Takes effect on the screen at once when the window exists.
  void SetAlphaBlendValue(std::uint8_t Value);

  TNotifyEvent OnCreate;

  // Makes the window visible in its window state and brings it to the front.
  void Show() override;
  // The close command: the main form ends the program, any other form hides.
  void Close() override;

 protected:
  // The class name, which also names the form resource.
  virtual const char* ClassName() const = 0;
  virtual TPublished Published() const = 0;
  // The published field for a control of the layout.
  virtual TImage** FieldAddress(const std::string& Name) = 0;
  // The published handler of that name, bound to this form.
  virtual TNotifyEvent MethodAddress(const std::string& Name) = 0;

  LRESULT WindowProc(UINT Message, WPARAM WParam, LPARAM LParam) override;

 private:
  void ReadLayout();
  void Bind(TNotifyEvent& Event, const std::string& Handler);
  // Layered at the form's opacity from the start, so that the window is
  // never seen before it is meant to be.
  void CreateWindowHandle() override;
  RECT DesignedBounds(DWORD Style, DWORD ExStyle) const;
  void Paint();
  TImage* ImageAt(POINT Point) const;
  void MouseDown(POINT Point);
  void MouseUp(POINT Point);

  TFormDesign Design_;
  std::vector<std::unique_ptr<TImage>> Images_;
  TImage* Pressed_ = nullptr;
};

// Turns a colour into what GDI draws, looking up system colours.
COLORREF ColorToRGB(TColor Color);
