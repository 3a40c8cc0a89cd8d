// The live runs of each product and the data export: written only while its product has no run,
// and no run of that product starts until the write has ended, so each run finds it covered.
// Real runs, in the real sandbox.

#include "lib/product_runs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "lib/process_registry.h"
#include "lib/process_runner.h"
#include "lib/streamed_runner.h"
#include "native/process_support.h"
#include "native/sandbox_support.h"
#include "native/test_support.h"

namespace nirab {
namespace {

namespace fs = std::filesystem;
using testing::home;
using testing::in_product;
using testing::product;
using testing::RecordingChannel;
using testing::run;
using testing_support::mode_of;
using testing_support::read_file;
using testing_support::write_file;

::testing::Environment* const kHome =
    ::testing::AddGlobalTestEnvironment(new testing::HomeOutsideTmp);

fs::path projects() { return testing::sandbox_projects(); }

const std::string kExport = "nirab-veri-2026-12-17-2315.json";
const std::string kCustomers = "{\"customers\":[{\"email\":\"ayse@example.com\"}]}";

TEST(ProductOf, IsTheFolderOfTheProjectsFolderThatHoldsTheRun) {
  const fs::path p = "/home/u/NirabProjects";
  struct Case {
    fs::path folder;
    fs::path product;
  } cases[] = {
      {p / "shop", p / "shop"},
      {p / "shop" / "src" / "pages", p / "shop"},
      {p, ""},
      {"/home/u/NirabProjects-old/shop", ""},
      {"/home/u", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(product_of(c.folder, p), c.product) << c.folder;
}

struct Streamed {
  std::uint32_t pid = 0;
  std::shared_ptr<RecordingChannel> channel = std::make_shared<RecordingChannel>();
};

// A run that goes on until it is stopped.
Streamed start_waiting(const fs::path& folder) {
  Streamed started;
  ExecRequest request = in_product("sh", {"-c", "echo going; exec sleep 60"}, folder);
  shell::Result<std::uint32_t> pid = exec_streamed(request, started.channel);
  EXPECT_TRUE(pid.ok()) << (pid.ok() ? "" : pid.error().text());
  if (pid.ok()) started.pid = pid.value();
  return started;
}

std::string refusal(const shell::Result<void>& result) {
  return result.ok() ? "written" : result.error().text();
}

TEST(DataExport, IsWrittenOnlyWhileTheProductHasNoRunAndNamesTheRunsProgram) {
  const fs::path shop = product("shop");
  const fs::path other = product("other-shop");
  fs::create_directories(shop / "src");
  for (const fs::path& folder : {shop, shop / "src"}) {
    SCOPED_TRACE(folder);
    Streamed going = start_waiting(folder);
    EXPECT_EQ(live_product_runs(shop), std::vector<std::string>{"sh"});
    EXPECT_EQ(refusal(write_data_export(shop.string(), kExport, kCustomers)),
              "product-running:sh");
    EXPECT_FALSE(fs::exists(shop / kExport));
    // Another product's run holds nothing of this one.
    EXPECT_EQ(refusal(write_data_export(other.string(), kExport, kCustomers)), "written");
    fs::remove(other / kExport);
    // By the time the page hears of the end, the run no longer counts.
    std::vector<std::string> at_exit = {"not seen"};
    going.channel->on_exit = [&] { at_exit = live_product_runs(shop); };
    ASSERT_TRUE(kill_process(going.pid).ok());
    ASSERT_TRUE(going.channel->wait_for_exit());
    EXPECT_EQ(at_exit, std::vector<std::string>{});
  }
  ASSERT_EQ(refusal(write_data_export(shop.string(), kExport, kCustomers)), "written");
  EXPECT_EQ(read_file(shop / kExport), kCustomers);
  EXPECT_EQ(mode_of(shop / kExport) & 0777, 0600u);
}

TEST(DataExport, IsWrittenAfreshAtTheProductsTopUnderAnExportsNameOnly) {
  const fs::path shop = product("shop-names");
  struct Case {
    std::string folder;
    std::string name;
    std::string said;
  } cases[] = {
      {shop.string(), "notes.json", "not the name of a data export: notes.json"},
      {shop.string(), "src/nirab-veri-1.json", "not the name of a data export: src/nirab-veri-1.json"},
      {projects().string(), kExport,
       "Güvenlik: '" + projects().string() + "' bir ürünün kendi dizini değil."},
      {(shop / "src").string(), kExport,
       "Güvenlik: '" + (shop / "src").string() + "' bir ürünün kendi dizini değil."},
  };
  fs::create_directories(shop / "src");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder + " " + c.name);
    EXPECT_EQ(refusal(write_data_export(c.folder, c.name, kCustomers)), c.said);
  }
  // A link in the export's place is replaced, never written through.
  const fs::path elsewhere = home() / "elsewhere.json";
  write_file(elsewhere, "the founder's own file");
  fs::create_symlink(elsewhere, shop / kExport);
  ASSERT_EQ(refusal(write_data_export(shop.string(), kExport, kCustomers)), "written");
  EXPECT_FALSE(fs::is_symlink(shop / kExport));
  EXPECT_EQ(read_file(shop / kExport), kCustomers);
  EXPECT_EQ(read_file(elsewhere), "the founder's own file");
}

// A run asked for while the file is being written starts only once it is, and finds it covered.
TEST(DataExport, HoldsARunsStartOffUntilTheWriteHasEndedAndTheRunFindsItCovered) {
  const fs::path shop = product("shop-held");
  std::optional<PrivateWrite> writing;
  {
    shell::Result<PrivateWrite> begun = PrivateWrite::begin(shop);
    ASSERT_TRUE(begun.ok()) << begun.error().text();
    writing.emplace(begun.release_value());
  }
  std::future<ProcessResult> reading = std::async(std::launch::async, [&] {
    // A run let start early would see no export to cover, then read the one written meanwhile.
    return run(in_product("sh", {"-c", "sleep 1; cat nirab-veri-*.json; echo end"}, shop));
  });
  EXPECT_EQ(reading.wait_for(std::chrono::milliseconds(700)), std::future_status::timeout);
  write_file(shop / kExport, kCustomers);
  writing.reset();
  ASSERT_EQ(reading.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  ProcessResult read = reading.get();
  EXPECT_EQ(read.stdout_text, "end\n") << read.stderr_text;
  // While a run goes on, no write begins.
  Streamed going = start_waiting(shop);
  shell::Result<PrivateWrite> refused = PrivateWrite::begin(shop);
  EXPECT_EQ(refused.ok() ? "begun" : refused.error().text(), "product-running:sh");
  ASSERT_TRUE(kill_process(going.pid).ok());
  ASSERT_TRUE(going.channel->wait_for_exit());
}

}  // namespace
}  // namespace nirab
