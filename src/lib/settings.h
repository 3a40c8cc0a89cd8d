#pragma once

// Settings of the build: addresses, identifiers and keys that belong to the maker, compiled in from
// settings/defaults.json. A test build may override any of them from the JSON file named by
// NIRAB_SETTINGS_FILE; a release build reads nothing at run time.

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>

namespace nirab {

// Every setting, overrides applied. Read once, on first use.
const nlohmann::json& settings();

// The text of one setting; empty when it is absent or not a string.
std::string setting_text(const char* key);

// The most any request of this build may take, in place of `shipped` when it is less: the test
// build may shorten every request limit through the setting `testRequestLimitMs`, so that a
// silent stand-in ends in a moment. A release build always answers `shipped`.
std::chrono::milliseconds request_limit(std::chrono::milliseconds shipped);

// The defaults merged with `overrides` (a JSON object; other values leave the defaults alone).
nlohmann::json merge_settings(const nlohmann::json& defaults, const nlohmann::json& overrides);

}  // namespace nirab
