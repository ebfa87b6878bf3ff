#include "text/identifier_case.h"

// ASCII letters lower-case; of everything else only the Kelvin sign (U+212A)
// lower-cases into ASCII ("k"), so it is mapped too. Any other non-ASCII
// character lower-cases to something non-ASCII, which can never equal or
// begin one of the tables' ASCII identifiers, so those bytes are kept.
std::string lowerCaseIdentifier(const std::string& identifier) {
  static const std::string kelvin = "\xE2\x84\xAA";
  std::string out;
  out.reserve(identifier.size());
  for (size_t i = 0; i < identifier.size(); ++i) {
    const char c = identifier[i];
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (identifier.compare(i, kelvin.size(), kelvin) == 0) {
      out.push_back('k');
      i += kelvin.size() - 1;
    } else {
      out.push_back(c);
    }
  }
  return out;
}
