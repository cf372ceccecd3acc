/*
 * Tries the reading of form layouts at two levels: ParseFormResource turns text into a tree of
 * objects, properties and values, and ReadFormDesign resolves text against an expected class and
 * the published fields and handlers to fill a TFormDesign. Bad syntax is expected as EParserError,
 * and names or values that do not fit as EReadError. The tables compare complete messages, line
 * number included, so rewording a message means changing its case here.
 */
#include "forms/form_resource.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "forms/form_design.h"
#include "saver_window/scrn_frm_published.h"

namespace {

// Finds the layout relative to the path this source had when it was compiled, so the source tree
// must still be there when the test runs. A file that does not open is recorded as a failure, but
// the function goes on and returns an empty text.
std::string ReadSaverLayout() {
  const auto path =
      std::filesystem::path(__FILE__).parent_path() / "../../saver_window/scrn_frm.dfm";
  // Binary mode hands the reader the line ends just as they are stored.
  std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file) << path;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The saver's own layout reads without an error against the names its form
// publishes, and binds the two handlers it has.
TEST(FormResource, TheSaverLayoutResolves) {
  // The names come from ScrnFrmPublished and not from a list written here, so a handler renamed in
  // the layout alone fails this test.
  const TFormDesign f = ReadFormDesign(ReadSaverLayout(), "TScrnFrm", ScrnFrmPublished());
  EXPECT_EQ(f.OnCreate, "FormCreate");
  // ASSERT stops the test here, because the next line indexes the first control and must not do so
  // in an empty list.
  ASSERT_EQ(f.Controls.size(), 1u);
  EXPECT_EQ(f.Controls[0].OnClick, "Image1Click");
}

// Every property the reader knows, each set away from its default, reaches
// its field of the design.
TEST(FormResource, EveryPropertyReachesTheDesign) {
  // The fields come first, each with its class, and the handler names second. Image1, Made and
  // Clicked have to be listed, or the layout below would not resolve.
  const TPublished published{{{"Image1", "TImage"}}, {"Made", "Clicked"}};
  const TFormDesign f = ReadFormDesign(
      "object Main: TScrnFrm\n"
      "  Left = -3\n  Top = 5\n  ClientWidth = 640\n  ClientHeight = 480\n"
      "  Caption = 'Hi'#33\n  AlphaBlend = True\n  AlphaBlendValue = 7\n"
      "  BorderIcons = [biMinimize]\n  BorderStyle = bsSingle\n  Color = 1193046\n"
      "  DefaultMonitor = dmMainForm\n  FormStyle = fsStayOnTop\n  WindowState = wsMinimized\n"
      "  OldCreateOrder = True\n  Font.Charset = ANSI_CHARSET\n  Font.Color = clWhite\n"
      "  Font.Height = -20\n  Font.Name = 'Arial'\n  Font.Style = [fsItalic, fsStrikeOut]\n"
      "  PixelsPerInch = 120\n  TextHeight = 16\n  OnCreate = Made\n"
      "  object Image1: TImage\n"
      "    Left = 1\n    Top = 2\n    Width = 3\n    Height = 4\n"
      "    Anchors = [akRight, akBottom]\n    OnClick = Clicked\n"
      "  end\n"
      "end\n",
      "TScrnFrm", published);
  EXPECT_EQ(f.Name, "Main");
  EXPECT_EQ(f.ClassName, "TScrnFrm");
  EXPECT_EQ(f.Left, -3);
  EXPECT_EQ(f.Top, 5);
  EXPECT_EQ(f.ClientWidth, 640);
  EXPECT_EQ(f.ClientHeight, 480);
  // A quoted part and a character code join into one string; code 33 is the exclamation mark.
  EXPECT_EQ(f.Caption, "Hi!");
  EXPECT_TRUE(f.AlphaBlend);
  EXPECT_EQ(f.AlphaBlendValue, 7);
  // A set is kept as a mask of bits, so a set of one element equals that element's own value.
  EXPECT_EQ(f.BorderIcons, unsigned(biMinimize));
  EXPECT_EQ(f.BorderStyle, TFormBorderStyle::bsSingle);
  // The layout gives the colour in decimal: 1193046 is 0x123456.
  EXPECT_EQ(f.Color, 0x123456u);
  EXPECT_EQ(f.DefaultMonitor, TDefaultMonitor::dmMainForm);
  EXPECT_EQ(f.FormStyle, TFormStyle::fsStayOnTop);
  EXPECT_EQ(f.WindowState, TWindowState::wsMinimized);
  EXPECT_TRUE(f.OldCreateOrder);
  // ANSI_CHARSET is 0 in the Windows headers, so the name has been turned into its number.
  EXPECT_EQ(f.Font.Charset, 0);
  EXPECT_EQ(f.Font.Color, clWhite);
  EXPECT_EQ(f.Font.Height, -20);
  EXPECT_EQ(f.Font.Name, "Arial");
  EXPECT_EQ(f.Font.Style, unsigned(fsItalic | fsStrikeOut));
  EXPECT_EQ(f.PixelsPerInch, 120);
  EXPECT_EQ(f.TextHeight, 16);
  EXPECT_EQ(f.OnCreate, "Made");
  ASSERT_EQ(f.Controls.size(), 1u);
  const TControlDesign& image = f.Controls[0];
  EXPECT_EQ(image.Name, "Image1");
  EXPECT_EQ(image.ClassName, "TImage");
  EXPECT_EQ(image.Left, 1);
  EXPECT_EQ(image.Top, 2);
  EXPECT_EQ(image.Width, 3);
  EXPECT_EQ(image.Height, 4);
  EXPECT_EQ(image.Anchors, unsigned(akRight | akBottom));
  EXPECT_EQ(image.OnClick, "Clicked");
}

TEST(FormResource, ReadsEveryKindOfValue) {
  // The parser alone knows no property names, so A to E pass here though no form has them. OBJECT
  // and END in capitals show that the keywords ignore case.
  const TFormObject o = ParseFormResource(
      "OBJECT F: TF\n"
      "  A = -12\n  B = +7\n  C = bsNone\n  D = 'It''s'#13#10'ok'\n  E = []\n"
      "  Font.Style = [fsBold , fsItalic]\n"
      "  object X: TImage end\n"
      "END\n");
  EXPECT_EQ(o.Name, "F");
  EXPECT_EQ(o.ClassName, "TF");
  ASSERT_EQ(o.Properties.size(), 6u);
  EXPECT_EQ(o.Properties[0].Value.Integer, -12);
  EXPECT_EQ(o.Properties[1].Value.Integer, 7);
  EXPECT_EQ(o.Properties[2].Value.Kind, TFormValue::TKind::Identifier);
  EXPECT_EQ(o.Properties[2].Value.Text, "bsNone");
  EXPECT_EQ(o.Properties[3].Value.Kind, TFormValue::TKind::String);
  // The doubled quote stands for one quote, and the codes 13 and 10 put a carriage return and a
  // line feed between the two quoted parts.
  EXPECT_EQ(o.Properties[3].Value.Text, "It's\r\nok");
  EXPECT_EQ(o.Properties[4].Value.Kind, TFormValue::TKind::Set);
  EXPECT_TRUE(o.Properties[4].Value.Items.empty());
  EXPECT_EQ(o.Properties[5].Name, "Font.Style");
  EXPECT_EQ(o.Properties[5].Value.Items, (std::vector<std::string>{"fsBold", "fsItalic"}));
  EXPECT_EQ(o.Properties[5].Line, 7);
  ASSERT_EQ(o.Children.size(), 1u);
  EXPECT_EQ(o.Children[0].Name, "X");
  EXPECT_EQ(o.Children[0].Line, 8);
}

TEST(FormResource, MalformedTextNamesTheLine) {
  struct Case {
    const char* Text;
    const char* Message;
  } cases[] = {
      {"", "Line 1: 'object' expected but end of text found"},
      {"object F: TF", "Line 1: property name or 'end' expected but end of text found"},
      {"object F TF\nend", "Line 1: ':' expected but 'TF' found"},
      {"object : TF\nend", "Line 1: object name expected but ':' found"},
      {"object F: TF\n  Left 3\nend", "Line 2: '=' expected but '3' found"},
      {"object F: TF\n  Left =\nend", "Line 3: value expected but 'end' found"},
      {"object F: TF\n  Left = 12ab\nend", "Line 2: invalid number"},
      {"object F: TF\n  Left = 99999999999999999999\nend", "Line 2: number too large"},
      {"object F: TF\n  Caption = 'open\nend", "Line 2: unterminated string"},
      {"object F: TF\n  Caption = #300\nend", "Line 2: character code out of range"},
      {"object F: TF\n  Caption = #\nend", "Line 2: character code expected"},
      {"object F: TF\n  Anchors = [akLeft akTop]\nend", "Line 2: ',' expected but 'akTop' found"},
      {"object F: TF\n  Anchors = [akLeft,]\nend", "Line 2: set element expected but ']' found"},
      {"object F: TF\n  Left = 1 ;\nend", "Line 2: unexpected character ';'"},
      {"object F: TF\nend\nend", "Line 3: end of text expected but 'end' found"},
  };
  for (const Case& c : cases) {
    try {
      ParseFormResource(c.Text);
      // Reached only when nothing was thrown. ADD_FAILURE records that and lets the remaining
      // cases run.
      ADD_FAILURE() << "no error for: " << c.Text;
    } catch (const EParserError& e) {
      EXPECT_EQ(e.Message(), c.Message) << c.Text;
    }
  }
}

// Ten thousand objects open one inside the other and none is closed. A reader that recursed once
// per level without a limit could exhaust the stack on this, where an ordinary parser error is
// wanted.
TEST(FormResource, DeepNestingIsAnErrorNotACrash) {
  std::string text;
  for (int i = 0; i < 10000; ++i) text += "object A: TImage\n";
  EXPECT_THROW(ParseFormResource(text), EParserError);
}

// The parser accepts the syntax of these bodies; it is the names and values that fail. A value is
// judged by its property: AlphaBlendValue refuses 256, one more than a byte holds, BorderIcons
// refuses an element without its brackets, and OnCreate refuses a handler name in quotes.
TEST(FormResource, WhatDoesNotResolveIsAReadError) {
  // Label1 is published as a TLabel so that its case gets past the check of the field and fails on
  // the class itself.
  const TPublished published{{{"Image1", "TImage"}, {"Label1", "TLabel"}}, {"FormCreate", "Go"}};
  struct Case {
    const char* Body;
    const char* Message;
  } cases[] = {
      {"  Widht = 3\n", "Line 2: property Widht of TScrnFrm does not exist"},
      {"  OnCreate = FormCreated\n",
       "Line 2: handler FormCreated of event OnCreate does not exist"},
      {"  OnCreate = 'FormCreate'\n", "Line 2: invalid value for property OnCreate"},
      {"  OnClose = FormCreate\n", "Line 2: property OnClose of TScrnFrm does not exist"},
      {"  Left = bsNone\n", "Line 2: invalid value for property Left"},
      {"  AlphaBlendValue = 256\n", "Line 2: invalid value for property AlphaBlendValue"},
      {"  AlphaBlend = Yes\n", "Line 2: invalid value for property AlphaBlend"},
      {"  BorderStyle = bsWobbly\n", "Line 2: invalid value for property BorderStyle"},
      {"  BorderIcons = biSystemMenu\n", "Line 2: invalid value for property BorderIcons"},
      {"  BorderIcons = [biHelpMe]\n", "Line 2: invalid element biHelpMe of property BorderIcons"},
      {"  ClientWidth = -1\n", "Line 2: invalid value for property ClientWidth"},
      {"  Color = clPurple\n", "Line 2: invalid value for property Color"},
      {"  object Image2: TImage\n  end\n", "Line 2: field Image2 does not exist"},
      {"  object Image1: TLabel\n  end\n", "Line 2: field Image1 is a TImage, not a TLabel"},
      {"  object Label1: TLabel\n  end\n", "Line 2: class TLabel not found"},
      {"  object Image1: TImage\n    Stretch = True\n  end\n",
       "Line 3: property Stretch of TImage does not exist"},
      {"  object Image1: TImage\n    OnClick = Image1Click\n  end\n",
       "Line 3: handler Image1Click of event OnClick does not exist"},
      {"  object Image1: TImage\n  end\n  object Image1: TImage\n  end\n",
       "Line 4: a control named Image1 already exists"},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("object ScrnFrm: TScrnFrm\n") + c.Body + "end\n";
    try {
      ReadFormDesign(text, "TScrnFrm", published);
      ADD_FAILURE() << "no error for: " << c.Body;
    } catch (const EReadError& e) {
      EXPECT_EQ(e.Message(), c.Message) << c.Body;
    }
  }
  // The class named in the text must be the one the caller asks for, even when the rest is well
  // formed. Here only the type of the error is checked.
  EXPECT_THROW(ReadFormDesign("object F: TOther\nend", "TScrnFrm", published), EReadError);
}

TEST(FormResource, UnsetPropertiesKeepTheirDefaults) {
  // Neither object sets a property, so the values checked below are the ones the design starts
  // with.
  const TFormDesign f = ReadFormDesign("object F: TScrnFrm\n object Image1: TImage end\nend",
                                       "TScrnFrm", ScrnFrmPublished());
  EXPECT_FALSE(f.AlphaBlend);
  EXPECT_EQ(f.AlphaBlendValue, 255);
  EXPECT_EQ(f.BorderStyle, TFormBorderStyle::bsSizeable);
  EXPECT_EQ(f.Color, clBtnFace);
  EXPECT_EQ(f.WindowState, TWindowState::wsNormal);
  // An event left unset is known by its empty handler name.
  EXPECT_EQ(f.OnCreate, "");
  ASSERT_EQ(f.Controls.size(), 1u);
  EXPECT_EQ(f.Controls[0].Anchors, akLeft | akTop);
  EXPECT_EQ(f.Controls[0].OnClick, "");
}

}  // namespace
