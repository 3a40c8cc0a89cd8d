/*
 * Keeps one process-wide record of each product folder's live runs and of its private writes under
 * way, so that the two never overlap. claim_product_run waits on the shared condition variable
 * until no write of its product is listed, then adds a run under the same mutex. The returned
 * ProductRunClaim removes that run by id when it is reset or destroyed. PrivateWrite::begin is
 * refused while any run of the product is listed, and otherwise records the write; its destructor
 * removes one record and wakes the waiting claims. write_data_export checks the name and the
 * folder, then holds a PrivateWrite while it writes the file afresh through the folder's
 * descriptor.
 */
#include "lib/product_runs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "lib/process_runner.h"
#include "lib/projects_folder.h"
#include "lib/sandbox.h"
#include "shell/files.h"

namespace nirab {

namespace fs = std::filesystem;

namespace {

// One claimed run; its id is never 0, because ids start at 1.
struct LiveRun {
  std::uint64_t id;
  fs::path product;
  std::string program;
};

// Claims and writes change under the one lock; a claim waits on `writes_ended`.
struct Products {
  std::mutex mutex;
  std::condition_variable writes_ended;
  std::vector<LiveRun> runs;
  std::vector<fs::path> writing;  // once per write under way
  // Starts at 1, so id 0 stays free to mean a claim that holds nothing.
  std::uint64_t next_id = 1;
};

Products& products() {
  // Allocated once and never destroyed, so a claim or write released during static destruction
  // still finds the state alive.
  static Products* shared = new Products;
  return *shared;
}

bool is_written(const Products& state, const fs::path& product) {
  return std::find(state.writing.begin(), state.writing.end(), product) != state.writing.end();
}

// Program names in the order their runs were claimed, each once; a linear scan of every run.
std::vector<std::string> programs_of(const Products& state, const fs::path& product) {
  std::vector<std::string> programs;
  for (const LiveRun& run : state.runs)
    if (run.product == product &&
        std::find(programs.begin(), programs.end(), run.program) == programs.end())
      programs.push_back(run.program);
  return programs;
}

void release(std::uint64_t id) {
  // Id 0 comes from a default-made or moved-from claim, which has nothing to erase.
  if (id == 0) return;
  Products& state = products();
  std::lock_guard<std::mutex> lock(state.mutex);
  std::erase_if(state.runs, [id](const LiveRun& run) { return run.id == id; });
}

// The file made afresh in `folder` (an earlier entry of the name, or a link there, removed
// first): O_EXCL with O_NOFOLLOW, so nothing is written through an entry someone else made. A
// write that fails removes what it left, so no half export lies in the product.
shell::Result<void> write_afresh(int folder, const std::string& name, std::string_view data) {
  struct stat old {};
  // A directory of that name is left in place, so the O_EXCL open below then fails. unlinkat on a
  // link removes the link itself, not what it points to.
  if (::fstatat(folder, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(old.st_mode) &&
      ::unlinkat(folder, name.c_str(), 0) != 0)
    return shell::Error::from_errno();
  int opened = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0600);
  if (opened < 0) return shell::Error::from_errno();
  shell::UniqueFd file(opened);
  // Closes the descriptor before unlinking, so no open handle is left on the removed file.
  auto fail = [&](shell::Error error) -> shell::Result<void> {
    file.reset();
    ::unlinkat(folder, name.c_str(), 0);
    return error;
  };
  // The creation mode is cut by the umask, so the mode is set again to get exactly 0600.
  if (::fchmod(file.get(), 0600) != 0) return fail(shell::Error::from_errno());
  if (shell::Result<void> written = shell::write_fully(file.get(), data); !written.ok())
    return fail(written.release_error());
  // fsync before success is reported, so the data is on disk when the call returns.
  if (::fsync(file.get()) != 0) return fail(shell::Error::from_errno());
  // Released from UniqueFd so that close's own error is seen and the descriptor is not closed a
  // second time.
  if (::close(file.release()) != 0) return fail(shell::Error::from_errno());
  return {};
}

}  // namespace

// Purely lexical, so both paths must already be canonical. Example: folder
// /h/NirabProjects/app/src with projects /h/NirabProjects gives relative "app/src" and the product
// /h/NirabProjects/app. The projects folder itself gives "." and an outside folder starts with
// "..", so both return empty.
fs::path product_of(const fs::path& folder, const fs::path& projects) {
  fs::path relative = folder.lexically_relative(projects);
  if (relative.empty() || relative == "." || *relative.begin() == "..") return {};
  return projects / *relative.begin();
}

ProductRunClaim::ProductRunClaim(ProductRunClaim&& other) noexcept
    : id_(std::exchange(other.id_, 0)) {}

ProductRunClaim& ProductRunClaim::operator=(ProductRunClaim&& other) noexcept {
  // Without this check, a self-move would release this claim's own run and then keep its id.
  if (this != &other) {
    reset();
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

ProductRunClaim::~ProductRunClaim() { reset(); }

// The id is zeroed before release, so a second reset, or the destructor after a reset, releases
// nothing.
void ProductRunClaim::reset() { release(std::exchange(id_, 0)); }

shell::Result<ProductRunClaim> claim_product_run(const fs::path& product,
                                                 const std::string& program) {
  ProductRunClaim claim;
  // The claim comes back holding id 0, which records nothing and releases nothing.
  if (product.empty()) return claim;
  Products& state = products();
  std::unique_lock<std::mutex> lock(state.mutex);
  // The predicate is rechecked on every wakeup, so the result is false only if a write of this
  // product is still listed at the timeout. The lock stays held from the check through the push
  // below, so no write can begin in between.
  if (!state.writes_ended.wait_for(lock, kPrivateWriteWait,
                                   [&] { return !is_written(state, product); }))
    return shell::Error("the product's data export was still being written after " +
                        std::to_string(kPrivateWriteWait.count()) + " s; nothing was started");
  claim.id_ = state.next_id++;
  // Only the file name is kept: "/usr/bin/python3" is stored as "python3".
  state.runs.push_back({claim.id_, product, fs::path(program).filename().string()});
  return claim;
}

std::vector<std::string> live_product_runs(const fs::path& product) {
  Products& state = products();
  std::lock_guard<std::mutex> lock(state.mutex);
  return programs_of(state, product);
}

shell::Result<PrivateWrite> PrivateWrite::begin(const fs::path& product) {
  Products& state = products();
  std::lock_guard<std::mutex> lock(state.mutex);
  // The check for runs and the record of the write happen under one lock, so no claim can slip in
  // between them.
  std::vector<std::string> running = programs_of(state, product);
  if (!running.empty()) {
    std::string refusal(kProductRunningCode);
    refusal += ':';
    // Example: runs of python3 and node give "product-running:python3,node".
    for (std::size_t i = 0; i < running.size(); ++i) refusal += (i ? "," : "") + running[i];
    return shell::Error(refusal);
  }
  // The same product may be listed more than once; each PrivateWrite's destructor removes one
  // entry.
  state.writing.push_back(product);
  return PrivateWrite(product);
}

PrivateWrite::~PrivateWrite() {
  // A moved-from PrivateWrite has an empty path and owns no entry.
  if (product_.empty()) return;
  Products& state = products();
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    auto found = std::find(state.writing.begin(), state.writing.end(), product_);
    if (found != state.writing.end()) state.writing.erase(found);
  }
  // Notified after the lock is released; every waiting claim rechecks its own product, since a
  // write of another product may be the one that ended.
  state.writes_ended.notify_all();
}

shell::Result<void> write_data_export(const std::string& project_dir, const std::string& name,
                                      std::string_view data) {
  // Without a '/', the file can only land at the top of the folder.
  if (name.find('/') != std::string::npos || !is_data_export(name))
    return shell::Error("not the name of a data export: " + name);
  RunFolder folder = TRY(ensure_cwd_in_projects(project_dir));
  std::optional<fs::path> projects = projects_folder_for_guard();
  const fs::path product = projects ? product_of(folder.path, *projects) : fs::path();
  // The folder must be the product folder itself, so a subfolder of a product is refused as well.
  if (product.empty() || product != folder.path)
    return shell::Error("Güvenlik: '" + project_dir + "' bir ürünün kendi dizini değil.");
  // under_way lives until the function returns, so write_afresh runs while new claims are held
  // off.
  PrivateWrite under_way = TRY(PrivateWrite::begin(product));
  return write_afresh(folder.fd.get(), name, data);
}

}  // namespace nirab
