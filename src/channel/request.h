#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// Lines longer than this, in UTF-8 bytes without the line ending, are
// refused.
constexpr size_t kMaxRequestBytes = 262144;

// One decoded request line. Optional fields are empty when their key is
// absent or null; nothing is validated here beyond the JSON type.
struct Request {
  int64_t id = 0;
  std::string op;
  std::optional<std::string> app;
  std::optional<std::vector<std::string>> approved;
  std::optional<std::string> screenshotId;
  std::optional<double> x;
  std::optional<double> y;
  std::optional<double> toX;  // where a drag ends
  std::optional<double> toY;
  std::optional<std::string> button;
  std::optional<int64_t> count;
  std::optional<std::string> direction;
  std::optional<int64_t> amount;
  std::optional<std::string> text;
  std::optional<std::string> key;
  std::optional<std::vector<std::string>> modifiers;
  std::optional<std::string> pane;
  std::optional<int64_t> settle;   // milliseconds
  std::optional<int64_t> maxSide;  // the answering screenshot's longer side at most
  std::optional<int64_t> maxPixels;  // the answering screenshot's width times height at most
  std::optional<int64_t> width;      // a zoom's rectangle, in the screenshot's pixels
  std::optional<int64_t> height;
};

// A line's request and the names of all top-level keys of its object.
struct DecodedLine {
  Request request;
  std::set<std::string> keys;
};

// Empty when the line is not one JSON object of the request's shape.
std::optional<DecodedLine> decodeRequest(std::string_view line);
