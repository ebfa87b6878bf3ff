#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Checks JSON text as its bytes arrive, in pieces of any size, holding only
// a few bytes of it: a line of any length costs no memory. It accepts what
// a strict parser accepts (nesting up to 1024 levels, no trailing text),
// except that a number is checked only for its form, never for its size.
// Along the way it notes the value of the first top-level "op" key, when
// the text is an object and that value is a short string.
class JsonScan {
 public:
  void feed(std::string_view bytes);
  // Call once after the last byte: whether everything fed was one JSON text.
  bool finish();

  // Whether no further bytes can make the text valid.
  bool failed() const { return state_ == State::failed; }
  // The first top-level "op" string, unescaped, when it is at most
  // kShortString bytes; empty for any other value, or none seen yet.
  std::optional<std::string_view> op() const;

  static constexpr size_t kMaxDepth = 1024;
  static constexpr size_t kShortString = 16;

 private:
  enum class State : uint8_t {
    value,       // a value must come
    valueOrEnd,  // just after '[': a value or ']'
    keyOrEnd,    // just after '{': a key or '}'
    key,         // after ',' in an object: a key
    colon,
    afterValue,  // ',' or a closing bracket, or the end at the top
    done,        // the top-level value is complete: only white space
    string,
    escape,
    unicode,       // inside \uXXXX
    lowSurrogate,  // after a high surrogate: "\u" and a low one must follow
    minus,
    zero,
    integer,
    fractionStart,
    fraction,
    exponentStart,
    exponentSign,
    exponent,
    literal,
    failed,
  };
  // What the string being read is.
  enum class Text : uint8_t { other, topKey, op };

  // Consumes one byte; false when the byte belongs to the next token (a
  // number ends only at the byte after it) and must be read again.
  bool step(uint8_t c);
  void startValue(uint8_t c);
  void closeValue();
  bool push(bool object);
  void pop();
  void fail() { state_ = State::failed; }
  void capture(uint32_t codePoint);
  void endString();

  State state_ = State::value;
  // One bit per open container, set for an object.
  uint64_t stack_[kMaxDepth / 64] = {};
  size_t depth_ = 0;

  const char* literal_ = nullptr;  // the rest of "true", "false" or "null"
  uint32_t unicode_ = 0;           // the \u digits read so far
  uint8_t unicodeDigits_ = 0;
  uint32_t highSurrogate_ = 0;    // waiting for its pair when non-zero
  uint8_t lowSurrogateStep_ = 0;  // how much of "\u" has come

  Text text_ = Text::other;
  bool key_ = false;  // the string being read is a key
  bool topIsObject_ = false;
  bool nextIsOp_ = false;  // the top-level key just read is the first "op"
  bool opSeen_ = false;    // the first top-level "op" value is complete
  bool wasOp_ = false;     // the string being read is that value
  bool opShort_ = false;   // the op is a string that fit the buffer
  std::string captured_;   // the top-level key or the op being read
  std::string op_;
};

// Whether `text` is one JSON text, with numbers of any size.
bool isJsonText(std::string_view text);
