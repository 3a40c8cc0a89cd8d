#pragma once

// How the web-edit server reads a request target. Everything is compared as raw text: no
// percent-decoding, no normalising, so "/overlay" and "/ov%65rlay" are different paths.

#include <string>
#include <string_view>
#include <vector>

namespace nirab::edit_server {

struct RequestTarget {
  std::string_view path;   // before the first "?"
  std::string_view query;  // between the first "?" and the next one (or the end); may be empty
};

RequestTarget split_request_target(std::string_view target);

// The query's "&"-separated pairs, raw (an empty query gives no pairs).
std::vector<std::string_view> query_pairs(std::string_view query);

// The panel page is English only for a pair that is exactly "lang=en".
bool overlay_wants_english(const std::vector<std::string_view>& pairs);

// The value of the first pair "s=<v>" whose value is 1 to 64 hex digits (either case); pairs that
// fail the test are skipped. Empty when there is none.
std::string overlay_panel_id(const std::vector<std::string_view>& pairs);

}  // namespace nirab::edit_server
