// The text form of a window's layout: nested objects, each with its
// properties and event bindings, as the form designer writes them:
//
//   object ScrnFrm: TScrnFrm
//     Left = 403
//     BorderIcons = []
//     Font.Name = 'MS Sans Serif'
//     object Image1: TImage
//       Anchors = [akLeft, akTop]
//     end
//   end
//
// This file only reads the syntax; form_design.h gives the values meaning.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exceptions.h"

// The text is not well formed. The message names the line.
class EParserError : public Exception {
 public:
  using Exception::Exception;
};

struct TFormValue {
  enum class TKind { Integer, Identifier, String, Set };
  TKind Kind = TKind::Integer;
  std::int64_t Integer = 0;
  std::string Text;                // the identifier or the string
  std::vector<std::string> Items;  // the identifiers of a set
};

struct TFormProperty {
  std::string Name;  // may be dotted, as in Font.Name
  TFormValue Value;
  int Line = 0;
};

struct TFormObject {
  std::string Name;
  std::string ClassName;
  int Line = 0;
  std::vector<TFormProperty> Properties;
  std::vector<TFormObject> Children;
};

// Reads exactly one object and nothing after it but blanks. Raises
// EParserError on anything else.
TFormObject ParseFormResource(std::string_view Text);
