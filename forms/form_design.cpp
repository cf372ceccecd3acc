#include "forms/form_design.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>

namespace {

using TKind = TFormValue::TKind;

[[noreturn]] void Fail(const TFormProperty& Property, const std::string& What) {
  throw EReadError("Line " + std::to_string(Property.Line) + ": " + What);
}

[[noreturn]] void BadValue(const TFormProperty& Property) {
  Fail(Property, "invalid value for property " + Property.Name);
}

int AsInt(const TFormProperty& P, std::int64_t Min = std::numeric_limits<int>::min(),
          std::int64_t Max = std::numeric_limits<int>::max()) {
  if (P.Value.Kind != TKind::Integer || P.Value.Integer < Min || P.Value.Integer > Max) BadValue(P);
  return int(P.Value.Integer);
}

std::string AsString(const TFormProperty& P) {
  if (P.Value.Kind != TKind::String) BadValue(P);
  return P.Value.Text;
}

template <typename T>
using TNames = std::initializer_list<std::pair<const char*, T>>;

template <typename T>
T AsEnum(const TFormProperty& P, TNames<T> Names) {
  if (P.Value.Kind == TKind::Identifier)
    for (const auto& [name, value] : Names)
      if (P.Value.Text == name) return value;
  BadValue(P);
}

bool AsBool(const TFormProperty& P) { return AsEnum<bool>(P, {{"False", false}, {"True", true}}); }

unsigned AsSet(const TFormProperty& P, TNames<unsigned> Names) {
  if (P.Value.Kind != TKind::Set) BadValue(P);
  unsigned set = 0;
  for (const std::string& item : P.Value.Items) {
    const auto* found = std::find_if(Names.begin(), Names.end(),
                                     [&](const auto& entry) { return item == entry.first; });
    if (found == Names.end()) Fail(P, "invalid element " + item + " of property " + P.Name);
    set |= found->second;
  }
  return set;
}

TColor AsColor(const TFormProperty& P) {
  if (P.Value.Kind == TKind::Integer) return TColor(AsInt(P, 0, 0xFFFFFF));
  return AsEnum<TColor>(P, {{"clBlack", clBlack},
                            {"clWhite", clWhite},
                            {"clBtnFace", clBtnFace},
                            {"clWindowText", clWindowText}});
}

std::string AsHandler(const TFormProperty& P, const TPublished& Published) {
  if (P.Value.Kind != TKind::Identifier) BadValue(P);
  const auto& handlers = Published.Handlers;
  if (std::find(handlers.begin(), handlers.end(), P.Value.Text) == handlers.end())
    Fail(P, "handler " + P.Value.Text + " of event " + P.Name + " does not exist");
  return P.Value.Text;
}

template <typename Design>
using TSetter = std::function<void(Design&, const TFormProperty&, const TPublished&)>;
template <typename Design>
using TPropertyTable = std::initializer_list<std::pair<const char*, TSetter<Design>>>;

template <typename Design>
void Apply(Design& Target, const TFormObject& Object, const TPublished& Published,
           TPropertyTable<Design> Table) {
  for (const TFormProperty& p : Object.Properties) {
    const auto* found = std::find_if(Table.begin(), Table.end(),
                                     [&](const auto& entry) { return p.Name == entry.first; });
    if (found == Table.end())
      Fail(p, "property " + p.Name + " of " + Object.ClassName + " does not exist");
    found->second(Target, p, Published);
  }
}

void ApplyForm(TFormDesign& Form, const TFormObject& Object, const TPublished& Published) {
  using P = const TFormProperty&;
  using U = const TPublished&;
  Apply<TFormDesign>(
      Form, Object, Published,
      {
          {"Left", [](TFormDesign& f, P p, U) { f.Left = AsInt(p); }},
          {"Top", [](TFormDesign& f, P p, U) { f.Top = AsInt(p); }},
          {"ClientWidth", [](TFormDesign& f, P p, U) { f.ClientWidth = AsInt(p, 0); }},
          {"ClientHeight", [](TFormDesign& f, P p, U) { f.ClientHeight = AsInt(p, 0); }},
          {"Caption", [](TFormDesign& f, P p, U) { f.Caption = AsString(p); }},
          {"AlphaBlend", [](TFormDesign& f, P p, U) { f.AlphaBlend = AsBool(p); }},
          {"AlphaBlendValue",
           [](TFormDesign& f, P p, U) { f.AlphaBlendValue = std::uint8_t(AsInt(p, 0, 255)); }},
          {"BorderIcons",
           [](TFormDesign& f, P p, U) {
             f.BorderIcons = AsSet(p, {{"biSystemMenu", biSystemMenu},
                                       {"biMinimize", biMinimize},
                                       {"biMaximize", biMaximize}});
           }},
          {"BorderStyle",
           [](TFormDesign& f, P p, U) {
             f.BorderStyle =
                 AsEnum<TFormBorderStyle>(p, {{"bsNone", TFormBorderStyle::bsNone},
                                              {"bsSingle", TFormBorderStyle::bsSingle},
                                              {"bsSizeable", TFormBorderStyle::bsSizeable}});
           }},
          {"Color", [](TFormDesign& f, P p, U) { f.Color = AsColor(p); }},
          {"DefaultMonitor",
           [](TFormDesign& f, P p, U) {
             f.DefaultMonitor =
                 AsEnum<TDefaultMonitor>(p, {{"dmDesktop", TDefaultMonitor::dmDesktop},
                                             {"dmPrimary", TDefaultMonitor::dmPrimary},
                                             {"dmMainForm", TDefaultMonitor::dmMainForm},
                                             {"dmActiveForm", TDefaultMonitor::dmActiveForm}});
           }},
          {"FormStyle",
           [](TFormDesign& f, P p, U) {
             f.FormStyle = AsEnum<TFormStyle>(
                 p, {{"fsNormal", TFormStyle::fsNormal}, {"fsStayOnTop", TFormStyle::fsStayOnTop}});
           }},
          {"WindowState",
           [](TFormDesign& f, P p, U) {
             f.WindowState = AsEnum<TWindowState>(p, {{"wsNormal", TWindowState::wsNormal},
                                                      {"wsMinimized", TWindowState::wsMinimized},
                                                      {"wsMaximized", TWindowState::wsMaximized}});
           }},
          {"OldCreateOrder", [](TFormDesign& f, P p, U) { f.OldCreateOrder = AsBool(p); }},
          {"Font.Charset",
           [](TFormDesign& f, P p, U) {
             f.Font.Charset = p.Value.Kind == TKind::Integer
                                  ? AsInt(p, 0, 255)
                                  : AsEnum<int>(p, {{"ANSI_CHARSET", 0}, {"DEFAULT_CHARSET", 1}});
           }},
          {"Font.Color", [](TFormDesign& f, P p, U) { f.Font.Color = AsColor(p); }},
          {"Font.Height", [](TFormDesign& f, P p, U) { f.Font.Height = AsInt(p); }},
          {"Font.Name", [](TFormDesign& f, P p, U) { f.Font.Name = AsString(p); }},
          {"Font.Style",
           [](TFormDesign& f, P p, U) {
             f.Font.Style = AsSet(p, {{"fsBold", fsBold},
                                      {"fsItalic", fsItalic},
                                      {"fsUnderline", fsUnderline},
                                      {"fsStrikeOut", fsStrikeOut}});
           }},
          {"PixelsPerInch", [](TFormDesign& f, P p, U) { f.PixelsPerInch = AsInt(p, 1); }},
          {"TextHeight", [](TFormDesign& f, P p, U) { f.TextHeight = AsInt(p, 0); }},
          {"OnCreate", [](TFormDesign& f, P p, U u) { f.OnCreate = AsHandler(p, u); }},
      });
}

void ApplyImage(TControlDesign& Image, const TFormObject& Object, const TPublished& Published) {
  using P = const TFormProperty&;
  using U = const TPublished&;
  Apply<TControlDesign>(
      Image, Object, Published,
      {
          {"Left", [](TControlDesign& c, P p, U) { c.Left = AsInt(p); }},
          {"Top", [](TControlDesign& c, P p, U) { c.Top = AsInt(p); }},
          {"Width", [](TControlDesign& c, P p, U) { c.Width = AsInt(p, 0); }},
          {"Height", [](TControlDesign& c, P p, U) { c.Height = AsInt(p, 0); }},
          {"Anchors",
           [](TControlDesign& c, P p, U) {
             c.Anchors = AsSet(p, {{"akLeft", akLeft},
                                   {"akTop", akTop},
                                   {"akRight", akRight},
                                   {"akBottom", akBottom}});
           }},
          {"OnClick", [](TControlDesign& c, P p, U u) { c.OnClick = AsHandler(p, u); }},
      });
}

TControlDesign ReadControl(const TFormObject& Object, const TPublished& Published) {
  const auto& fields = Published.Fields;
  const auto field = std::find_if(fields.begin(), fields.end(),
                                  [&](const TPublishedField& f) { return f.Name == Object.Name; });
  const std::string where = "Line " + std::to_string(Object.Line) + ": ";
  if (field == fields.end()) throw EReadError(where + "field " + Object.Name + " does not exist");
  if (field->ClassName != Object.ClassName)
    throw EReadError(where + "field " + Object.Name + " is a " + field->ClassName + ", not a " +
                     Object.ClassName);
  if (Object.ClassName != "TImage")
    throw EReadError(where + "class " + Object.ClassName + " not found");
  if (!Object.Children.empty())
    throw EReadError(where + Object.Name + " cannot hold other controls");
  TControlDesign control;
  control.Name = Object.Name;
  control.ClassName = Object.ClassName;
  ApplyImage(control, Object, Published);
  return control;
}

}  // namespace

TFormDesign ReadFormDesign(const TFormObject& Root, std::string_view ClassName,
                           const TPublished& Published) {
  if (Root.ClassName != ClassName)
    throw EReadError("Line " + std::to_string(Root.Line) + ": the layout is of class " +
                     Root.ClassName + ", not " + std::string(ClassName));
  TFormDesign form;
  form.Name = Root.Name;
  form.ClassName = Root.ClassName;
  ApplyForm(form, Root, Published);
  for (const TFormObject& child : Root.Children) {
    for (const TControlDesign& seen : form.Controls)
      if (seen.Name == child.Name)
        throw EReadError("Line " + std::to_string(child.Line) + ": a control named " + child.Name +
                         " already exists");
    form.Controls.push_back(ReadControl(child, Published));
  }
  return form;
}

TFormDesign ReadFormDesign(std::string_view Text, std::string_view ClassName,
                           const TPublished& Published) {
  return ReadFormDesign(ParseFormResource(Text), ClassName, Published);
}
