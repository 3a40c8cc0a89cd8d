/*
 * Splits a target at the first question mark and cuts the query at any second one. The query is
 * then broken into raw "&" pairs, which the overlay helpers match as plain text.
 */
#include "edit_server/request_target.h"

#include <algorithm>

namespace nirab::edit_server {

namespace {

constexpr std::size_t kPanelIdMaxLength = 64;

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

RequestTarget split_request_target(std::string_view target) {
  std::size_t question = target.find('?');
  if (question == std::string_view::npos) return {target, {}};
  std::string_view rest = target.substr(question + 1);
  // For example, "/a?x=1?y" gives the path "/a" and the query "x=1".
  return {target.substr(0, question), rest.substr(0, rest.find('?'))};
}

std::vector<std::string_view> query_pairs(std::string_view query) {
  std::vector<std::string_view> pairs;
  if (query.empty()) return pairs;
  std::size_t start = 0;
  while (true) {
    std::size_t amp = query.find('&', start);
    // Empty pairs are kept: "a&&b" gives three pairs with an empty middle one, and a trailing "&"
    // adds an empty last one.
    pairs.push_back(query.substr(start, amp == std::string_view::npos ? amp : amp - start));
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return pairs;
}

bool overlay_wants_english(const std::vector<std::string_view>& pairs) {
  return std::find(pairs.begin(), pairs.end(), std::string_view("lang=en")) != pairs.end();
}

std::string overlay_panel_id(const std::vector<std::string_view>& pairs) {
  for (std::string_view pair : pairs) {
    if (!pair.starts_with("s=")) continue;
    std::string_view value = pair.substr(2);
    if (value.empty() || value.size() > kPanelIdMaxLength) continue;
    // A value that is not all hex digits is skipped, so a later valid "s=" pair can still be
    // chosen.
    if (!std::all_of(value.begin(), value.end(), is_hex_digit)) continue;
    return std::string(value);
  }
  return {};
}

}  // namespace nirab::edit_server
