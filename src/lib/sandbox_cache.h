#pragma once

// Each product's own cache folder for its sandboxed runs (npm's cache, Gradle's for the signing
// run): <cache>/<identifier>/sandbox/<key of the product folder>. Bound writable into the
// product's runs only, so that what one product's run puts there (a package it added by hand, a
// poisoned entry) is never installed by another product's run.
//
// A run can do to its cache what it likes, down to `chmod 000` on the folder itself. None of it
// keeps the next run from its sandbox: a cache the application cannot open, or that is not a
// plain private folder of this user, is moved aside and made again.

#include <filesystem>
#include <string>

#include "shell/gobject.h"
#include "shell/result.h"

namespace nirab {

// The cache folder's name for `product` (its canonical path): the folder's own name, cut to
// letters, digits, '-', '_' and '.', then 16 hex digits of a hash of the whole path, so that two
// products of the same name never share one.
std::string product_cache_key(const std::filesystem::path& product);

struct ProductCache {
  std::filesystem::path path;
  shell::UniqueFd fd;
};

// Makes and opens `caches`/`product_cache_key(product)` (and `caches` itself) as folders of mode
// 0700 of this user, no step a link; the folder above `caches` must exist and is opened as it is.
shell::Result<ProductCache> open_product_cache(const std::filesystem::path& caches,
                                               const std::filesystem::path& product);

}  // namespace nirab
