// What a form resource says, resolved: the form's properties and those of its
// controls, checked by name and type, and its event bindings checked against
// the handlers the form class publishes. Portable, so that the layouts can be
// checked without Windows; the Windows form applies the result.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "forms/form_resource.h"
#include "platform/exceptions.h"

// A property or binding that does not resolve.
class EReadError : public Exception {
 public:
  using Exception::Exception;
};

// A colour as 0x00BBGGRR, or 0x80000000 + index of a system colour.
using TColor = std::uint32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clBtnFace = 0x8000000F;
constexpr TColor clWindowText = 0x80000008;

enum class TFormBorderStyle { bsNone, bsSingle, bsSizeable };
enum class TFormStyle { fsNormal, fsStayOnTop };
enum class TWindowState { wsNormal, wsMinimized, wsMaximized };
// Only dmPrimary moves a form; the others leave it where it was designed.
enum class TDefaultMonitor { dmDesktop, dmPrimary, dmMainForm, dmActiveForm };

// Sets, as bit masks.
enum TBorderIcon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4 };
using TBorderIcons = unsigned;
enum TAnchorKind : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
using TAnchors = unsigned;
enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = unsigned;

struct TFontDesign {
  int Charset = 1;  // DEFAULT_CHARSET
  TColor Color = clWindowText;
  int Height = -11;
  std::string Name = "MS Sans Serif";
  TFontStyles Style = 0;
};

// A control on the form; TImage is the only kind there is.
struct TControlDesign {
  std::string Name;
  std::string ClassName;
  int Left = 0, Top = 0, Width = 105, Height = 105;
  TAnchors Anchors = akLeft | akTop;
  std::string OnClick;  // a published handler's name, or empty
};

struct TFormDesign {
  std::string Name;
  std::string ClassName;
  std::string Caption;
  int Left = 0, Top = 0, ClientWidth = 0, ClientHeight = 0;
  bool AlphaBlend = false;
  std::uint8_t AlphaBlendValue = 255;
  TBorderIcons BorderIcons = biSystemMenu | biMinimize | biMaximize;
  TFormBorderStyle BorderStyle = TFormBorderStyle::bsSizeable;
  TColor Color = clBtnFace;
  TDefaultMonitor DefaultMonitor = TDefaultMonitor::dmActiveForm;
  TFormStyle FormStyle = TFormStyle::fsNormal;
  TWindowState WindowState = TWindowState::wsNormal;
  // The creation handler runs once the whole layout has been read, with
  // either value: nothing of a form's own construction follows the reading.
  bool OldCreateOrder = false;
  TFontDesign Font;
  int PixelsPerInch = 96;
  int TextHeight = 13;
  std::string OnCreate;
  std::vector<TControlDesign> Controls;
};

// What a form class offers the reader: its fields for controls, with the
// control's class, and its handlers, by name.
struct TPublishedField {
  std::string Name;
  std::string ClassName;
};
struct TPublished {
  std::vector<TPublishedField> Fields;
  std::vector<std::string> Handlers;
};

// Resolves Root, which must be an object of class ClassName. Raises
// EReadError for an unknown class, property, value, field or handler.
TFormDesign ReadFormDesign(const TFormObject& Root, std::string_view ClassName,
                           const TPublished& Published);

// Parses and resolves in one go; raises EParserError or EReadError.
TFormDesign ReadFormDesign(std::string_view Text, std::string_view ClassName,
                           const TPublished& Published);
