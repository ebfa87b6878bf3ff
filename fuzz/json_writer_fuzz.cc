// The response writer on any strings and integers: every response it
// writes parses back, through simdjson, to exactly the values it was given;
// a string that is not valid UTF-8 yields no response at all.

#include <fuzzer/FuzzedDataProvider.h>
#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "channel/json.h"
#include "require.h"
#include "text/utf8_repair.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int64_t number = in.ConsumeIntegral<int64_t>();
  const bool flag = in.ConsumeBool();
  // The prefix keeps it apart from the fixed keys.
  const std::string key = "k" + in.ConsumeRandomLengthString(64);
  const std::string element = in.ConsumeRandomLengthString(64);
  const std::string text = in.ConsumeRemainingBytesAsString();

  const JsonObject object = {
      {key, text},
      {"list", JsonArray{Json(element), Json(number), Json(flag), Json()}},
      {"nested", JsonObject{{"n", number}}},
  };
  const auto written = writeJson(object);
  const bool valid = validUtf8(key) && validUtf8(element) && validUtf8(text);
  require(written.has_value() == valid, "a response is written exactly when its text is valid");
  if (!written) return 0;

  for (size_t i = 0; i < written->size(); ++i) {
    const char c = (*written)[i];
    require(static_cast<unsigned char>(c) >= 0x20, "no raw control character is written");
    require(c != '/', "the slash is always escaped");
    if (c == '\\') ++i;  // the escaped character
  }

  simdjson::dom::parser parser;
  simdjson::dom::object root;
  require(parser.parse(*written).get_object().get(root) == simdjson::SUCCESS,
          "the response is one JSON object");
  // Keys come out sorted bytewise, each once.
  std::string previous;
  bool first = true;
  size_t members = 0;
  for (auto member : root) {
    const std::string name(member.key);
    require(first || previous < name, "keys are sorted and unique");
    previous = name;
    first = false;
    ++members;
  }
  require(members == object.size(), "every key is written");

  std::string_view value;
  require(root[key].get_string().get(value) == simdjson::SUCCESS && value == text,
          "a string value round-trips");
  simdjson::dom::array list;
  require(root["list"].get_array().get(list) == simdjson::SUCCESS && list.size() == 4,
          "the array keeps its elements");
  require(list.at(0).get_string().get(value) == simdjson::SUCCESS && value == element,
          "an array's string round-trips");
  int64_t read = 0;
  require(list.at(1).get_int64().get(read) == simdjson::SUCCESS && read == number,
          "an integer round-trips");
  bool readFlag = !flag;
  require(list.at(2).get_bool().get(readFlag) == simdjson::SUCCESS && readFlag == flag,
          "a boolean round-trips");
  require(list.at(3).is_null(), "null round-trips");
  require(root["nested"]["n"].get_int64().get(read) == simdjson::SUCCESS && read == number,
          "a nested object round-trips");
  return 0;
}
