#pragma once

// The application manifest: identity, the one window, build and service settings, the security
// policy, the capability permissions and the embedded interface. Fixed at build time.

#include "shell/manifest.h"

namespace nirab {

shell::Manifest build_manifest();

// Generated from the built interface.
const shell::AssetTable& embedded_assets();

}  // namespace nirab
