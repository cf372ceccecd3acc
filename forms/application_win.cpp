#include "forms/application_win.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

TApplication Application;

namespace {

const char WindowClassName[] = "TApplication";

std::string CurrentErrorText() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return "Out of memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

// What happens to an error that leaves the entry point: it is shown, as any
// other error is, and the program ends with a code that says it failed.
[[noreturn]] void ReportUnhandledError() {
  std::string message = "Abnormal program termination";
  if (std::current_exception()) message = CurrentErrorText();
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  const std::string& title = Application.Title();
  MessageBoxA(nullptr, message.c_str(), title.empty() ? "Error" : title.c_str(),
              MB_ICONERROR | MB_OK | MB_TASKMODAL);
  ExitProcess(3);
}

}  // namespace

TApplication::TApplication() {
  std::set_terminate(ReportUnhandledError);
  SetErrorHandler([] { Application.HandleException(); });
}

// The forms go first: they are owned by the application's window.
TApplication::~TApplication() { Forms_.clear(); }

void TApplication::Initialize() { Handle(); }

void TApplication::SetTitle(const std::string& Title) {
  Title_ = Title;
  SetWindowTextA(Handle(), Title_.c_str());
}

void TApplication::CreateWindowHandle() {
  const RECT bounds{GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2,
                    GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2};
  CreateHandle(WindowClassName, 0,
               WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX, bounds,
               nullptr, Title_.c_str());
}

bool TApplication::IsMainForm(const TCustomForm* Form) const {
  return Form == MainForm_ || (!MainForm_ && Form == Creating_);
}

void TApplication::Adopt(std::unique_ptr<TCustomForm> Form) {
  if (!MainForm_) MainForm_ = Form.get();
  Forms_.push_back(std::move(Form));
}

void TApplication::Run() {
  // After a failed start the window has never been shown and the cursor is
  // still visible: there is nothing to click, so waiting would only leave an
  // invisible process behind. The report has been seen; end with failure.
  if (MainFormFailed_) std::exit(EXIT_FAILURE);
  if (ShowMainForm && MainForm_) MainForm_->Show();
  while (!Terminated_) HandleMessage();
}

bool TApplication::ProcessMessage() {
  MSG message;
  if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) return false;
  if (message.message == WM_QUIT) {
    Terminated_ = true;
  } else {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return true;
}

void TApplication::HandleMessage() {
  if (!ProcessMessage()) WaitMessage();
}

void TApplication::ProcessMessages() {
  while (ProcessMessage()) {
  }
}

void TApplication::Terminate() { PostQuitMessage(0); }

void TApplication::HandleException() {
  MessageBoxA(HandleAllocated() ? Handle() : nullptr, CurrentErrorText().c_str(), Title_.c_str(),
              MB_ICONERROR | MB_OK);
}

void TApplication::ShowHandle() {
  if (HandleShown_) return;
  HandleShown_ = true;
  ShowWindow(Handle(), SW_SHOWNOACTIVATE);
}

LRESULT TApplication::WindowProc(UINT Message, WPARAM WParam, LPARAM LParam) {
  // Closing the taskbar entry closes the main form, as it would any program.
  if (Message == WM_CLOSE) {
    if (MainForm_) MainForm_->Close();
    return 0;
  }
  return TWindow::WindowProc(Message, WParam, LParam);
}
