#pragma once

// The live runs of each product folder, and the application's writes of files no run may see.
// A run sees such a file only when it is there as the run starts: its sandbox covers each of the
// product's signing files and data exports it finds then (`signing_covers`), and a file written
// later lies open to it. So every run claims its product before its sandbox is composed and
// holds the claim until it has ended (`prepare_run`, the one place every run passes), and such a
// file is written only while its product has no claimed run, with every new claim held off until
// the write has ended.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.h"

namespace nirab {

// How long a run's start waits for a write of its product to end; a write takes a moment.
inline constexpr std::chrono::seconds kPrivateWriteWait{30};

// The product a run in the canonical `folder` belongs to: the folder of the projects folder
// `projects` that holds it. Empty for the projects folder itself and anything outside it.
std::filesystem::path product_of(const std::filesystem::path& folder,
                                 const std::filesystem::path& projects);

// One live run of a product, from its claim until this is destroyed (or reset).
class ProductRunClaim {
 public:
  ProductRunClaim() = default;
  ProductRunClaim(ProductRunClaim&& other) noexcept;
  ProductRunClaim& operator=(ProductRunClaim&& other) noexcept;
  ProductRunClaim(const ProductRunClaim&) = delete;
  ProductRunClaim& operator=(const ProductRunClaim&) = delete;
  ~ProductRunClaim();
  void reset();

 private:
  friend shell::Result<ProductRunClaim> claim_product_run(const std::filesystem::path&,
                                                          const std::string&);
  std::uint64_t id_ = 0;
};

// Claims a run of `program` in `product` (empty: no product, nothing claimed), waiting while a
// write of that product goes on, at most `kPrivateWriteWait`.
shell::Result<ProductRunClaim> claim_product_run(const std::filesystem::path& product,
                                                 const std::string& program);

// The program names (without their folders) of `product`'s live runs, in the order they started,
// each once.
std::vector<std::string> live_product_runs(const std::filesystem::path& product);

// A write of the product's that no run may see, under way from `begin` until this is destroyed:
// no run of the product is claimed meanwhile.
class PrivateWrite {
 public:
  // Refused (`kProductRunningCode`) while `product` has a live run.
  static shell::Result<PrivateWrite> begin(const std::filesystem::path& product);
  PrivateWrite(PrivateWrite&& other) noexcept : product_(std::move(other.product_)) {
    other.product_.clear();
  }
  PrivateWrite(const PrivateWrite&) = delete;
  PrivateWrite& operator=(const PrivateWrite&) = delete;
  PrivateWrite& operator=(PrivateWrite&&) = delete;
  ~PrivateWrite();

 private:
  explicit PrivateWrite(std::filesystem::path product) : product_(std::move(product)) {}
  std::filesystem::path product_;
};

// The refusal of a write while runs go on: "product-running:" and the programs of
// `live_product_runs`, separated by ",".
inline constexpr std::string_view kProductRunningCode = "product-running";

// Writes `data` as the data export `name` (nirab-veri-*.json, a name every run's sandbox covers)
// at the top of the product folder `project_dir`, mode 0600, replacing a file of that name. The
// folder is reached without following a link and the file is made afresh, never written through
// a link or an entry someone else made. Refused, with nothing written, while the product has a
// live run; no run of it starts until the write has ended, so the file is covered from every
// later run's start.
shell::Result<void> write_data_export(const std::string& project_dir, const std::string& name,
                                      std::string_view data);

}  // namespace nirab
