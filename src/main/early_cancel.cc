#include "main/early_cancel.h"

#include <simdjson.h>

bool asksToCancel(std::string_view line) {
  // One parser per thread keeps its buffers between lines.
  thread_local simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (parser.parse(line.data(), line.size(), true).get(root) != simdjson::SUCCESS) return false;
  simdjson::dom::object object;
  if (root.get_object().get(object) != simdjson::SUCCESS) return false;
  std::string_view op;
  if (object.at_key("op").get_string().get(op) != simdjson::SUCCESS) return false;
  return op == "cancel";
}
