#pragma once

#include <optional>
#include <string>

// Which texts "type_text" may type, and which a middle click may paste.

// Whether the scalar is a control (Cc) or format (Cf) character other than
// tab and line feed, or a noncharacter: the first act rather than print,
// the last are not text to interchange, so none of them is ever typed.
bool refusedCharacter(char32_t scalar);

// Whether the text may be typed as a whole: present, valid UTF-8, 1 to 500
// UTF-16 units, and free of refused characters.
bool typableText(const std::optional<std::string>& text);

// Whether pasted text can only ever be text on one line: valid UTF-8 with
// no refused character and no tab, line feed or line or paragraph
// separator (a paste is not cut at them as typing is: a line feed would
// run a terminal's command, a tab move on to the next field). Empty text
// pastes nothing and passes.
bool pastableText(const std::string& text);

// How many UTF-16 units the first `characters` characters of `text` take
// (all of it when it has fewer): a character beyond the basic plane is two.
size_t leadingUnits(const std::u16string& text, size_t characters);
