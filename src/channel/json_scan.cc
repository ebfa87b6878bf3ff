/*
 * Checks JSON text byte by byte with a state machine: feed passes each byte to step, which
 * switches on state_, starts values through startValue, opens and closes containers with push and
 * pop, and ends every value in closeValue, which picks afterValue or done by depth. String content
 * is skipped except for top-level keys and the first top-level "op" value, whose decoded bytes go
 * through capture into captured_, up to kShortString bytes. endString uses the captured key to
 * mark the next value as the op. finish must be called once after the last byte, since a number at
 * the end closes only there.
 */
#include "channel/json_scan.h"

#include "text/utf.h"

namespace {

bool isSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

int hexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void JsonScan::feed(std::string_view bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end && state_ != State::failed) {
    // Only a quote, a backslash or a control byte needs step inside a string nobody captures, so
    // the rest is skipped in bulk.
    if (state_ == State::string && text_ == Text::other) {
      // The bulk of a long line: string content nobody keeps.
      while (p < end && *p != '"' && *p != '\\' && *p >= 0x20) ++p;
      if (p == end) return;
    }
    // A false return means the byte ended a number and is stepped again in the state closeValue
    // left.
    if (step(*p)) ++p;
  }
}

bool JsonScan::finish() {
  // A number at the very end is complete only now.
  switch (state_) {
    // Only states that can end a number are closed here; an open string, literal or container
    // stays short of done, so finish returns false.
    case State::zero:
    case State::integer:
    case State::fraction:
    case State::exponent: closeValue(); break;
    default: break;
  }
  return state_ == State::done;
}

std::optional<std::string_view> JsonScan::op() const {
  if (!opSeen_) return std::nullopt;
  // An op that is seen but not a short string gives an empty view, not none, so a caller can tell
  // a finished long op from no op yet.
  return opShort_ ? std::string_view(op_) : std::string_view();
}

bool JsonScan::step(uint8_t c) {
  switch (state_) {
    case State::value:
      if (!isSpace(c)) startValue(c);
      return true;
    case State::valueOrEnd:
      if (isSpace(c)) return true;
      if (c == ']') {
        pop();
        return true;
      }
      startValue(c);
      return true;
    case State::keyOrEnd:
    case State::key:
      if (isSpace(c)) return true;
      if (c == '}' && state_ == State::keyOrEnd) {
        pop();
        return true;
      }
      if (c != '"') {
        fail();
        return true;
      }
      key_ = true;
      // Only keys directly inside the top-level object are captured; depth_ is 1 there because the
      // object's own bit has been pushed.
      text_ = depth_ == 1 && topIsObject_ ? Text::topKey : Text::other;
      captured_.clear();
      state_ = State::string;
      return true;
    case State::colon:
      if (isSpace(c)) return true;
      if (c == ':')
        state_ = State::value;
      else
        fail();
      return true;
    case State::afterValue: {
      if (isSpace(c)) return true;
      // The innermost container's bit: at depth_ 65 this reads word 1, bit 0.
      const bool object = stack_[(depth_ - 1) / 64] >> ((depth_ - 1) % 64) & 1;
      if (c == ',') {
        state_ = object ? State::key : State::value;
      } else if (c == (object ? '}' : ']')) {
        pop();
      } else {
        fail();
      }
      return true;
    }
    case State::done:
      if (!isSpace(c)) fail();
      return true;
    case State::string:
      if (c == '"') {
        endString();
      } else if (c == '\\') {
        state_ = State::escape;
      } else if (c < 0x20) {
        fail();
      } else if (text_ != Text::other) {
        captured_.push_back(static_cast<char>(c));
        // Past kShortString bytes capture stops; a 17-byte op then leaves opShort_ false while
        // wasOp_ still marks it seen.
        if (captured_.size() > kShortString) text_ = Text::other;
      }
      return true;
    case State::escape: {
      static constexpr std::string_view kEscapes = "\"\\/bfnrt";
      static constexpr std::string_view kMeanings = "\"\\/\b\f\n\r\t";
      if (c == 'u') {
        unicode_ = 0;
        unicodeDigits_ = 0;
        state_ = State::unicode;
        return true;
      }
      const size_t at = kEscapes.find(static_cast<char>(c));
      if (at == std::string_view::npos) {
        fail();
        return true;
      }
      capture(static_cast<uint8_t>(kMeanings[at]));
      state_ = State::string;
      return true;
    }
    case State::unicode: {
      const int digit = hexValue(c);
      if (digit < 0) {
        fail();
        return true;
      }
      // Four hex digits build the code unit, most significant first.
      unicode_ = unicode_ << 4 | static_cast<uint32_t>(digit);
      if (++unicodeDigits_ < 4) return true;
      state_ = State::string;
      if (highSurrogate_ != 0) {
        // A high surrogate must be followed by a low one.
        if (unicode_ < 0xDC00 || unicode_ > 0xDFFF) {
          fail();
          return true;
        }
        // Combines the pair, for example 0xD800 and 0xDC00 give 0x10000.
        capture(0x10000 + ((highSurrogate_ - 0xD800) << 10) + (unicode_ - 0xDC00));
        highSurrogate_ = 0;
      } else if (unicode_ >= 0xD800 && unicode_ <= 0xDBFF) {
        highSurrogate_ = unicode_;
        lowSurrogateStep_ = 0;
        // lowSurrogate requires exactly the two bytes backslash and u before the low half's four
        // digits.
        state_ = State::lowSurrogate;
      } else if (unicode_ >= 0xDC00 && unicode_ <= 0xDFFF) {
        fail();  // a low surrogate on its own
      } else {
        capture(unicode_);
      }
      return true;
    }
    case State::lowSurrogate:
      if (c != (lowSurrogateStep_ == 0 ? '\\' : 'u')) {
        fail();
        return true;
      }
      if (++lowSurrogateStep_ == 2) {
        unicode_ = 0;
        unicodeDigits_ = 0;
        state_ = State::unicode;
      }
      return true;
    case State::minus:
      if (c == '0')
        state_ = State::zero;
      else if (isDigit(c))
        state_ = State::integer;
      else
        fail();
      return true;
    case State::integer:
      if (isDigit(c)) return true;
      // A non-digit after the digits is handled as after a lone zero, so "01" closes at the zero
      // and then fails in done on the 1.
      [[fallthrough]];
    case State::zero:
      if (c == '.') {
        state_ = State::fractionStart;
        return true;
      }
      if (c == 'e' || c == 'E') {
        state_ = State::exponentStart;
        return true;
      }
      closeValue();
      return false;
    case State::fractionStart:
      if (isDigit(c))
        state_ = State::fraction;
      else
        fail();
      return true;
    case State::fraction:
      if (isDigit(c)) return true;
      if (c == 'e' || c == 'E') {
        state_ = State::exponentStart;
        return true;
      }
      closeValue();
      return false;
    case State::exponentStart:
      if (c == '+' || c == '-') {
        state_ = State::exponentSign;
        return true;
      }
      // Without a sign the byte must already be an exponent digit.
      [[fallthrough]];
    case State::exponentSign:
      if (isDigit(c))
        state_ = State::exponent;
      else
        fail();
      return true;
    case State::exponent:
      if (isDigit(c)) return true;
      closeValue();
      return false;
    case State::literal:
      if (c != static_cast<uint8_t>(*literal_)) {
        fail();
        return true;
      }
      // literal_ walks the rest of the word; its terminating zero byte marks the literal complete.
      if (*++literal_ == '\0') closeValue();
      return true;
    case State::failed: return true;
  }
  return true;
}

void JsonScan::startValue(uint8_t c) {
  const bool isOp = nextIsOp_;
  nextIsOp_ = false;
  // Any other value is known to be no short string at once; a string only
  // when it has ended.
  if (isOp && c != '"') opSeen_ = true;
  switch (c) {
    case '{':
      // Only an object at depth 0 enables key capture.
      if (depth_ == 0) topIsObject_ = true;
      if (push(true)) state_ = State::keyOrEnd;
      return;
    case '[':
      if (push(false)) state_ = State::valueOrEnd;
      return;
    case '"':
      wasOp_ = isOp;
      text_ = isOp ? Text::op : Text::other;
      captured_.clear();
      state_ = State::string;
      return;
    case '-': state_ = State::minus; return;
    case '0': state_ = State::zero; return;
    case 't':
      literal_ = "rue";
      state_ = State::literal;
      return;
    case 'f':
      literal_ = "alse";
      state_ = State::literal;
      return;
    case 'n':
      literal_ = "ull";
      state_ = State::literal;
      return;
    default:
      if (c >= '1' && c <= '9')
        state_ = State::integer;
      else
        fail();
  }
}

// A scalar value or a container has just ended.
void JsonScan::closeValue() { state_ = depth_ == 0 ? State::done : State::afterValue; }

bool JsonScan::push(bool object) {
  // Opening a container past kMaxDepth fails the scan; stack_ holds exactly kMaxDepth bits.
  if (depth_ == kMaxDepth) {
    fail();
    return false;
  }
  uint64_t& word = stack_[depth_ / 64];
  const uint64_t bit = uint64_t{1} << (depth_ % 64);
  word = object ? word | bit : word & ~bit;
  ++depth_;
  return true;
}

void JsonScan::pop() {
  // Reached only on a closing bracket that matches the innermost container, so depth_ is at least
  // 1 here.
  --depth_;
  closeValue();
}

void JsonScan::capture(uint32_t codePoint) {
  if (text_ == Text::other) return;
  // As the decoded line will hold it, so that the op and its length in
  // bytes are the handler's.
  appendUtf8(captured_, codePoint);
  if (captured_.size() > kShortString) text_ = Text::other;
}

void JsonScan::endString() {
  const Text was = text_;
  text_ = Text::other;
  if (key_) {
    key_ = false;
    // Only the first key spelled "op" after unescaping qualifies; once opSeen_ is set, later "op"
    // keys are ignored.
    nextIsOp_ = was == Text::topKey && !opSeen_ && captured_ == "op";
    state_ = State::colon;
    return;
  }
  if (was == Text::op) {
    opShort_ = true;
    op_ = captured_;
  }
  // wasOp_ is set in startValue and read here; no other value can start inside a string.
  if (wasOp_) opSeen_ = true;
  wasOp_ = false;
  closeValue();
}

bool isJsonText(std::string_view text) {
  // A fresh scan per call; its op notes are dropped with it.
  JsonScan scan;
  scan.feed(text);
  return scan.finish();
}
