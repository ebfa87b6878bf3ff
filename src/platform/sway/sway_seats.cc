#include "platform/sway/sway_seats.h"

#include <simdjson.h>

std::optional<int64_t> seatFocus(std::string_view seatsJson, std::string_view seat) {
  simdjson::dom::parser parser;
  simdjson::dom::array seats;
  if (parser.parse(seatsJson.data(), seatsJson.size()).get_array().get(seats) != simdjson::SUCCESS)
    return std::nullopt;
  if (seat.empty() && seats.size() != 1) return std::nullopt;
  for (simdjson::dom::element s : seats) {
    std::string_view name;
    if (s["name"].get_string().get(name) != simdjson::SUCCESS) return std::nullopt;
    if (!seat.empty() && name != seat) continue;
    int64_t focus = 0;
    if (s["focus"].get_int64().get(focus) != simdjson::SUCCESS || focus < 0) return std::nullopt;
    return focus;
  }
  return std::nullopt;
}

std::optional<std::string> bindingMode(std::string_view json) {
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (parser.parse(json.data(), json.size()).get(root) != simdjson::SUCCESS) return std::nullopt;
  std::string_view name;
  if (root["name"].get_string().get(name) != simdjson::SUCCESS) return std::nullopt;
  return std::string(name);
}
