// The application object: its own hidden window (which carries the title and
// the taskbar entry and owns the forms), the forms it has created, the main
// form, the message loop and the end request, and the report of errors.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "forms/window_win.h"

// What the application asks of the forms it owns; TForm is the one kind.
class TCustomForm : public TWindow {
 public:
  // Reads the layout and runs the creation handler.
  virtual void Create() = 0;
  virtual void Show() = 0;
  virtual void Close() = 0;
};

class TApplication final : public TWindow {
 public:
  // Installs the reports of errors, of those that no one catches and of
  // those raised in a window procedure; makes no window yet, so that a
  // program that ends at once never shows one.
  TApplication();
  ~TApplication() override;

  // The start-up hook; makes the application's own window.
  void Initialize();

  const std::string& Title() const { return Title_; }
  void SetTitle(const std::string& Title);

  // Creates a form of class T and stores it in Reference before the form's
  // creation handler runs. The first form becomes the main form only once its
  // creation has finished. An error outside the creation handler clears
  // Reference again and passes to the caller.
  template <typename T>
  void CreateForm(T*& Reference);

  // The main form, or the form whose creation will make it the main form.
  bool IsMainForm(const TCustomForm* Form) const;

  // When on, Run shows the main form before it waits for messages.
  bool ShowMainForm = true;

  // Handles messages until the end has been requested; returns at once when
  // it already has been.
  void Run();
  // Handles every message that is waiting, then returns.
  void ProcessMessages();
  // Requests the end: posts the quit message. Whichever pump takes it sets
  // the end flag, which Run tests after every message.
  void Terminate();

  // Reports the exception being handled in a message box with the error
  // symbol, its text and the title as caption. Call only inside a catch.
  void HandleException();

  // A creation handler of the form that was to be the main form failed; the
  // form was never shown and nothing is left that could end the program.
  void MainFormCreationFailed() { MainFormFailed_ = true; }

  // Shows the application's own window, which then carries the taskbar entry
  // unless its style says otherwise. Done with the first form shown.
  void ShowHandle();

 protected:
  // No size: the window is never seen, only its taskbar entry would be.
  void CreateWindowHandle() override;
  LRESULT WindowProc(UINT Message, WPARAM WParam, LPARAM LParam) override;

 private:
  void Adopt(std::unique_ptr<TCustomForm> Form);
  bool ProcessMessage();
  void HandleMessage();

  std::string Title_;
  std::vector<std::unique_ptr<TCustomForm>> Forms_;
  TCustomForm* MainForm_ = nullptr;
  const TCustomForm* Creating_ = nullptr;
  bool Terminated_ = false;
  bool MainFormFailed_ = false;
  bool HandleShown_ = false;
};

extern TApplication Application;

template <typename T>
void TApplication::CreateForm(T*& Reference) {
  auto form = std::make_unique<T>();
  Reference = form.get();
  const TCustomForm* outer = Creating_;
  if (!MainForm_ && !Creating_) Creating_ = form.get();
  try {
    form->Create();
  } catch (...) {
    Reference = nullptr;
    Creating_ = outer;
    throw;
  }
  Creating_ = outer;
  Adopt(std::move(form));
}
