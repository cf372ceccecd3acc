#include "forms/form_resource.h"

#include <cctype>
#include <limits>
#include <utility>

namespace {

struct TToken {
  enum class TKind { End, Identifier, Integer, String, Symbol };
  TKind Kind = TKind::End;
  std::string Text;  // identifier, symbol, or the string's characters
  std::int64_t Integer = 0;
  int Line = 1;
};

bool IsIdentStart(char C) { return std::isalpha(static_cast<unsigned char>(C)) || C == '_'; }
bool IsIdentChar(char C) { return IsIdentStart(C) || std::isdigit(static_cast<unsigned char>(C)); }
bool IsDigit(char C) { return std::isdigit(static_cast<unsigned char>(C)) != 0; }

bool SameText(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(A[i])) !=
        std::tolower(static_cast<unsigned char>(B[i])))
      return false;
  return true;
}

std::string Quoted(std::string Text) {
  // Built by appending: GCC 12 misreads "'" + std::string as an overlapping copy.
  Text.insert(Text.begin(), '\'');
  Text.push_back('\'');
  return Text;
}

class TLexer {
 public:
  explicit TLexer(std::string_view Text) : Text_(Text) { Next(); }

  const TToken& Peek() const { return Current_; }
  TToken Take() { return std::exchange(Current_, Scan()); }
  [[noreturn]] void Fail(const std::string& What) const { Fail(Current_.Line, What); }
  [[noreturn]] static void Fail(int Line, const std::string& What) {
    throw EParserError("Line " + std::to_string(Line) + ": " + What);
  }

 private:
  void Next() { Current_ = Scan(); }

  TToken Scan() {
    while (Pos_ < Text_.size() && static_cast<unsigned char>(Text_[Pos_]) <= ' ') {
      if (Text_[Pos_] == '\n') ++Line_;
      ++Pos_;
    }
    TToken token;
    token.Line = Line_;
    if (Pos_ >= Text_.size()) return token;
    const char c = Text_[Pos_];
    if (IsIdentStart(c)) return ScanIdentifier(token);
    if (IsDigit(c) ||
        ((c == '-' || c == '+') && Pos_ + 1 < Text_.size() && IsDigit(Text_[Pos_ + 1])))
      return ScanInteger(token);
    if (c == '\'' || c == '#') return ScanString(token);
    if (c == '=' || c == ':' || c == '[' || c == ']' || c == ',') {
      token.Kind = TToken::TKind::Symbol;
      token.Text = std::string(1, c);
      ++Pos_;
      return token;
    }
    Fail(Line_, "unexpected character " + Quoted(std::string(1, c)));
  }

  TToken ScanIdentifier(TToken& Token) {
    // Dotted names address a property of a property, as in Font.Name.
    const std::size_t start = Pos_;
    while (Pos_ < Text_.size() &&
           (IsIdentChar(Text_[Pos_]) ||
            (Text_[Pos_] == '.' && Pos_ + 1 < Text_.size() && IsIdentStart(Text_[Pos_ + 1]))))
      ++Pos_;
    Token.Kind = TToken::TKind::Identifier;
    Token.Text = std::string(Text_.substr(start, Pos_ - start));
    return Token;
  }

  TToken ScanInteger(TToken& Token) {
    const bool negative = Text_[Pos_] == '-';
    if (Text_[Pos_] == '-' || Text_[Pos_] == '+') ++Pos_;
    std::uint64_t value = 0;
    constexpr std::uint64_t Limit = std::uint64_t(std::numeric_limits<std::int64_t>::max());
    while (Pos_ < Text_.size() && IsDigit(Text_[Pos_])) {
      value = value * 10 + std::uint64_t(Text_[Pos_++] - '0');
      if (value > Limit) Fail(Line_, "number too large");
    }
    if (Pos_ < Text_.size() && IsIdentChar(Text_[Pos_])) Fail(Line_, "invalid number");
    Token.Kind = TToken::TKind::Integer;
    Token.Integer = negative ? -std::int64_t(value) : std::int64_t(value);
    return Token;
  }

  // 'text' with '' for a quote inside, joined with #nn character codes.
  TToken ScanString(TToken& Token) {
    Token.Kind = TToken::TKind::String;
    for (;;) {
      if (Pos_ < Text_.size() && Text_[Pos_] == '\'') {
        ++Pos_;
        for (;;) {
          if (Pos_ >= Text_.size() || Text_[Pos_] == '\n') Fail(Line_, "unterminated string");
          if (Text_[Pos_] == '\'') {
            if (Pos_ + 1 < Text_.size() && Text_[Pos_ + 1] == '\'') {
              Token.Text += '\'';
              Pos_ += 2;
              continue;
            }
            ++Pos_;
            break;
          }
          Token.Text += Text_[Pos_++];
        }
      } else if (Pos_ < Text_.size() && Text_[Pos_] == '#') {
        ++Pos_;
        int code = 0;
        if (Pos_ >= Text_.size() || !IsDigit(Text_[Pos_])) Fail(Line_, "character code expected");
        while (Pos_ < Text_.size() && IsDigit(Text_[Pos_])) {
          code = code * 10 + (Text_[Pos_++] - '0');
          if (code > 255) Fail(Line_, "character code out of range");
        }
        Token.Text += static_cast<char>(code);
      } else {
        return Token;
      }
    }
  }

  std::string_view Text_;
  std::size_t Pos_ = 0;
  int Line_ = 1;
  TToken Current_;
};

std::string Describe(const TToken& Token) {
  switch (Token.Kind) {
    case TToken::TKind::End: return "end of text";
    case TToken::TKind::Integer: return Quoted(std::to_string(Token.Integer));
    case TToken::TKind::String: return "a string";
    default: return Quoted(Token.Text);
  }
}

class TParser {
 public:
  explicit TParser(std::string_view Text) : Lexer_(Text) {}

  TFormObject Parse() {
    TFormObject root = ParseObject();
    if (Lexer_.Peek().Kind != TToken::TKind::End)
      Lexer_.Fail("end of text expected but " + Describe(Lexer_.Peek()) + " found");
    return root;
  }

 private:
  bool AtKeyword(std::string_view Word) const {
    const TToken& t = Lexer_.Peek();
    return t.Kind == TToken::TKind::Identifier && SameText(t.Text, Word);
  }

  TToken Expect(TToken::TKind Kind, const char* What) {
    if (Lexer_.Peek().Kind != Kind)
      Lexer_.Fail(std::string(What) + " expected but " + Describe(Lexer_.Peek()) + " found");
    return Lexer_.Take();
  }

  void ExpectSymbol(const char* Symbol) {
    const TToken& t = Lexer_.Peek();
    if (t.Kind != TToken::TKind::Symbol || t.Text != Symbol)
      Lexer_.Fail(Quoted(Symbol) + " expected but " + Describe(t) + " found");
    Lexer_.Take();
  }

  bool AtSymbol(const char* Symbol) const {
    const TToken& t = Lexer_.Peek();
    return t.Kind == TToken::TKind::Symbol && t.Text == Symbol;
  }

  TFormObject ParseObject(int Depth = 0) {
    // Real layouts nest a few levels; a limit keeps a broken text off the stack's end.
    if (Depth > 32) Lexer_.Fail("objects nested too deeply");
    if (!AtKeyword("object"))
      Lexer_.Fail("'object' expected but " + Describe(Lexer_.Peek()) + " found");
    TFormObject object;
    object.Line = Lexer_.Take().Line;
    object.Name = Expect(TToken::TKind::Identifier, "object name").Text;
    ExpectSymbol(":");
    object.ClassName = Expect(TToken::TKind::Identifier, "class name").Text;
    for (;;) {
      if (AtKeyword("end")) {
        Lexer_.Take();
        return object;
      }
      if (AtKeyword("object")) {
        object.Children.push_back(ParseObject(Depth + 1));
        continue;
      }
      object.Properties.push_back(ParseProperty());
    }
  }

  TFormProperty ParseProperty() {
    TFormProperty property;
    const TToken name = Expect(TToken::TKind::Identifier, "property name or 'end'");
    property.Name = name.Text;
    property.Line = name.Line;
    ExpectSymbol("=");
    property.Value = ParseValue();
    return property;
  }

  TFormValue ParseValue() {
    TFormValue value;
    const TToken& t = Lexer_.Peek();
    switch (t.Kind) {
      case TToken::TKind::Integer:
        value.Kind = TFormValue::TKind::Integer;
        value.Integer = Lexer_.Take().Integer;
        return value;
      case TToken::TKind::Identifier:
        if (AtKeyword("end") || AtKeyword("object")) break;
        value.Kind = TFormValue::TKind::Identifier;
        value.Text = Lexer_.Take().Text;
        return value;
      case TToken::TKind::String:
        value.Kind = TFormValue::TKind::String;
        value.Text = Lexer_.Take().Text;
        return value;
      default: break;
    }
    if (!AtSymbol("[")) Lexer_.Fail("value expected but " + Describe(t) + " found");
    Lexer_.Take();
    value.Kind = TFormValue::TKind::Set;
    if (AtSymbol("]")) {
      Lexer_.Take();
      return value;
    }
    for (;;) {
      value.Items.push_back(Expect(TToken::TKind::Identifier, "set element").Text);
      if (AtSymbol("]")) {
        Lexer_.Take();
        return value;
      }
      ExpectSymbol(",");
    }
  }

  TLexer Lexer_;
};

}  // namespace

TFormObject ParseFormResource(std::string_view Text) { return TParser(Text).Parse(); }
