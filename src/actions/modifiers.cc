#include "actions/modifiers.h"

#include <algorithm>
#include <map>

#include "actions/key_names.h"
#include "channel/request.h"
#include "platform/platform.h"

namespace {

constexpr size_t kMaxModifiers = 3;

const std::map<std::string, uint64_t>& flagTable() {
  static const std::map<std::string, uint64_t> flags = {
      {"command", kFlagCommand},
      {"shift", kFlagShift},
      {"option", kFlagOption},
      {"control", kFlagControl},
  };
  return flags;
}

}  // namespace

std::vector<std::string> canonicalModifiers(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const std::string& m : names) out.push_back(canonicalModifier(m).value_or(m));
  return out;
}

bool malformedModifiers(const std::vector<std::string>& modifiers) {
  if (modifiers.size() > kMaxModifiers) return true;
  for (size_t i = 0; i < modifiers.size(); ++i) {
    if (std::find(modifiers.begin() + i + 1, modifiers.end(), modifiers[i]) != modifiers.end()) {
      return true;
    }
  }
  return std::any_of(modifiers.begin(), modifiers.end(),
                     [](const std::string& m) { return !flagTable().count(m); });
}

uint64_t modifierFlagsOf(const std::vector<std::string>& modifiers) {
  uint64_t flags = 0;
  for (const std::string& m : modifiers) flags |= flagTable().at(m);
  return flags;
}

bool modifiedClick(const Request& request) {
  return request.op == "click" && request.modifiers && !request.modifiers->empty();
}
