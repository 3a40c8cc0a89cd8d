/*
 * Parses the compiled-in defaults once, on the first call to settings(). In a test build it then
 * merges a JSON object from NIRAB_SETTINGS_FILE over them, and setting_text and request_limit read
 * that one shared value.
 */
#include "lib/settings.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "nirab/settings_defaults.h"

namespace nirab {

namespace {

nlohmann::json load_settings() {
  nlohmann::json values = nlohmann::json::parse(kSettingsDefaults);
#ifdef NIRAB_TESTING
  if (const char* path = std::getenv("NIRAB_SETTINGS_FILE"); path && *path) {
    std::ifstream file(path);
    // With exceptions off, a missing file or bad JSON gives a discarded value instead of throwing,
    // so the defaults are kept.
    nlohmann::json overrides = nlohmann::json::parse(file, nullptr, false);
    if (overrides.is_discarded() || !overrides.is_object())
      std::cerr << "nirab: ignoring NIRAB_SETTINGS_FILE " << path << ": not a JSON object\n";
    else
      values = merge_settings(values, overrides);
  }
#endif
  return values;
}

}  // namespace

nlohmann::json merge_settings(const nlohmann::json& defaults, const nlohmann::json& overrides) {
  nlohmann::json merged = defaults;
  if (!overrides.is_object()) return merged;
  // Only top-level keys are merged: an override replaces a nested object whole instead of merging
  // into it.
  for (auto it = overrides.begin(); it != overrides.end(); ++it) merged[it.key()] = it.value();
  return merged;
}

const nlohmann::json& settings() {
  static const nlohmann::json values = load_settings();
  return values;
}

std::chrono::milliseconds request_limit(std::chrono::milliseconds shipped) {
#ifdef NIRAB_TESTING
  const nlohmann::json& values = settings();
  auto it = values.find("testRequestLimitMs");
  if (it != values.end() && it->is_number() && it->get<double>() > 0) {
    auto cap = std::chrono::milliseconds(static_cast<std::int64_t>(it->get<double>()));
    // The cast truncates, so 0.5 ms becomes 0 and is rejected here; a cap equal to or above
    // `shipped` leaves `shipped`.
    if (cap.count() > 0 && cap < shipped) return cap;
  }
#endif
  return shipped;
}

std::string setting_text(const char* key) {
  const nlohmann::json& values = settings();
  auto it = values.find(key);
  if (it == values.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

}  // namespace nirab
