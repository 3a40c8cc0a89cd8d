#include "lib/path_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <vector>

#include "lib/process_runner.h"
#include "lib/product_runs.h"
#include "lib/projects_folder.h"
#include "lib/sandbox.h"
#include "shell/files.h"
#include "shell/fs_scope.h"
#include "shell/gobject.h"
#include "shell/spawn.h"

namespace nirab {

namespace fs = std::filesystem;

namespace {

shell::Error security(const std::string& text) { return shell::Error("Güvenlik: " + text); }

std::string quoted(const std::string& path) { return "'" + path + "'"; }

// Windows' extended-length prefixes; kept so the answer is the same on every system.
std::string strip_extended_prefix(std::string text) {
  if (text.rfind("\\\\?\\UNC\\", 0) == 0) return "\\\\" + text.substr(8);
  if (text.rfind("\\\\?\\", 0) == 0) return text.substr(4);
  return text;
}

// The path without its last component, taken by components: separators repeat freely and "."
// components name the folder they stand in (only a leading one is kept). A bare name has the
// empty parent, which no folder matches; "" and "/" have none.
std::optional<std::string> parent_folder(const std::string& path) {
  bool absolute = !path.empty() && path.front() == '/';
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(at, end - at);
    if (!part.empty() && (part != "." || (parts.empty() && !absolute && at == 0)))
      parts.push_back(std::move(part));
    at = end + 1;
  }
  if (parts.empty()) return std::nullopt;
  parts.pop_back();
  std::string parent = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) parent += (i ? "/" : "") + parts[i];
  return parent;
}

void reap_opened_child(shell::Child child) { child.wait(); }

}  // namespace

shell::Result<std::string> nirab_projects_base() {
  std::optional<fs::path> folder = projects_folder();
  if (!folder) return shell::Error("ev dizini bulunamadı");
  std::error_code error;
  fs::create_directories(*folder, error);
  if (error) return shell::Error::from_errno(error.value());
  fs::path answer = canonical_path(*folder).value_or(*folder);
  return strip_extended_prefix(path_text(answer));
}

shell::Result<void> open_path(const std::string& path) {
  std::optional<fs::path> canonical = canonical_path(path);
  if (!canonical) return security(quoted(path) + " geçerli bir yol değil.");
  std::optional<fs::path> projects = projects_folder_for_guard();
  if (!projects) return security("ev dizini bulunamadı.");
  if (!path_is_within(*canonical, *projects)) return security(quoted(path) + " NirabProjects dışında.");
  shell::SpawnOptions opener;
  opener.program = "xdg-open";
  opener.args = {path};
  shell::Child child = TRY(shell::spawn(opener));
  std::thread(reap_opened_child, std::move(child)).detach();
  return {};
}

namespace {

// The system reads a path as a C string, which ends at its first NUL: "package.json\0.png" would
// be checked as one name and written as another, package.json. Refused before any other check.
shell::Result<void> ensure_no_nul(const std::string& path) {
  if (path.find('\0') != std::string::npos) return security("yol NUL karakteri içeriyor.");
  return {};
}

// Where a copy lands: the destination's folder, reached from its product's folder (the first
// name below the projects folder) without following a link at any step, and the destination's
// own name there. A product folder is outside input: a link in it, to another product or
// anywhere, is refused, so a copy never lands outside the product it names.
shell::Result<shell::EntryBeneath> open_copy_destination(const std::string& dest) {
  TRY(ensure_no_nul(dest));
  if (!parent_folder(dest)) return security("geçersiz hedef.");
  if (dest.front() != '/') return security(quoted(dest) + " geçerli bir hedef değil.");
  std::optional<fs::path> projects = projects_folder_for_guard();
  if (!projects) return security("ev dizini bulunamadı.");
  shell::ExpandedScope products{.confined_parents = {projects->string()}};
  shell::Result<std::optional<shell::ConfinedPath>> confined = shell::confined_path(products, dest);
  if (!confined.ok() || !confined.value())
    return security(quoted(dest) + " NirabProjects dışında.");
  shell::Result<shell::EntryBeneath> entry =
      shell::locate_below(confined.value()->parent, confined.value()->names);
  if (!entry.ok()) {
    if (entry.error().os_code() == ELOOP)
      return security(quoted(dest) + " yolunda bir sembolik bağ var.");
    return security(quoted(dest) + " geçerli bir hedef değil.");
  }
  struct stat info {};
  if (::fstatat(entry.value().folder.get(), entry.value().name.c_str(), &info,
                AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(info.st_mode))
    return security(quoted(dest) + " bir sembolik bağ.");
  return entry;
}

// The source of a copy, opened for reading. One that really lies in the projects folder is a
// product's file, however the pick reached it (the founder's own link to the product on the
// desktop), and a product folder is outside input: it is reached from its product's folder with
// no link followed at any step, its own name included, as every other operation there is (a
// planted `public/logo.png` leading to a key elsewhere is refused, never read). One picked from
// anywhere else is the founder's own choice and opened as picked.
shell::Result<shell::UniqueFd> open_copy_source(const std::string& src) {
  std::optional<fs::path> projects = projects_folder_for_guard();
  shell::Result<std::optional<shell::ConfinedPath>> confined =
      projects ? shell::confined_real_path(
                     shell::ExpandedScope{.confined_parents = {projects->string()}}, src)
               : shell::Result<std::optional<shell::ConfinedPath>>(std::nullopt);
  if (!confined.ok()) {
    if (confined.error().os_code() != 0) return confined.release_error();
    return security(quoted(src) + " NirabProjects dışında.");
  }
  if (!confined.value()) {
    // Without blocking: opening a FIFO would otherwise wait, for good, for someone to write to it.
    shell::UniqueFd in(::open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!in) return shell::Error::from_errno();
    return in;
  }
  shell::Result<shell::EntryBeneath> entry =
      shell::locate_below(confined.value()->parent, confined.value()->names);
  if (!entry.ok()) {
    if (entry.error().os_code() == ELOOP)
      return security(quoted(src) + " yolunda bir sembolik bağ var.");
    return entry.release_error();
  }
  shell::Result<shell::UniqueFd> in =
      shell::open_regular_file(entry.value().folder.get(), entry.value().name);
  if (!in.ok()) {
    if (in.error().os_code() == ELOOP) return security(quoted(src) + " bir sembolik bağ.");
    if (in.error().os_code() == EINVAL) return security(quoted(src) + " sıradan bir dosya değil.");
  }
  return in;
}

}  // namespace

shell::Result<void> check_copy_destination(const std::string& dest) {
  TRY(open_copy_destination(dest));
  return {};
}

shell::Result<void> copy_file(const std::string& src, const std::string& dest,
                              std::int64_t largest) {
  TRY(ensure_no_nul(src));
  shell::EntryBeneath destination = TRY(open_copy_destination(dest));
  shell::UniqueFd in = TRY(open_copy_source(src));
  struct stat info {};
  if (fstat(in.get(), &info) != 0) return shell::Error::from_errno();
  if (S_ISDIR(info.st_mode)) return shell::Error::from_errno(EISDIR);
  if (!S_ISREG(info.st_mode)) return security(quoted(src) + " sıradan bir dosya değil.");
  if (largest > 0 && info.st_size > largest)
    return shell::Error(quoted(src) + " is larger than " + std::to_string(largest) + " bytes");
  // Copying a file onto itself would truncate it before the first byte is read: the founder
  // picking an image that already lies in the product's assets must not lose it.
  struct stat existing {};
  if (::fstatat(destination.folder.get(), destination.name.c_str(), &existing,
                AT_SYMLINK_NOFOLLOW) == 0 &&
      existing.st_dev == info.st_dev && existing.st_ino == info.st_ino)
    return {};
  // The copy replaces the destination whole (see shell/files.h): a failed one leaves it as it
  // was, and a link put at its name meanwhile is replaced, never written through.
  return shell::replace_file(
      destination.folder.get(), destination.name,
      [&](int out) { return shell::copy_rest(in.get(), out); },
      shell::FileMode{.exact = static_cast<mode_t>(info.st_mode & 07777)});
}

shell::Result<void> copy_in_product(const std::string& project_dir, const std::string& from,
                                    const std::string& to) {
  TRY(ensure_no_nul(from));
  TRY(ensure_no_nul(to));
  RunFolder product = TRY(ensure_cwd_in_projects(project_dir));
  std::optional<fs::path> projects = projects_folder_for_guard();
  if (!product.fd || !projects || product.path == *projects)
    return security(quoted(project_dir) + " bir ürün klasörü değil.");
  const fs::path target(to);
  const std::string name = target.filename().string();
  if (from.empty() || from.front() == '/' || to.empty() || to.front() == '/' || name.empty() ||
      name == "." || name == "..")
    return security("geçersiz yol.");
  shell::UniqueFd in = TRY(shell::open_regular_file(product.fd.get(), from));
  const std::string parent = target.parent_path().string();
  shell::UniqueFd folder = TRY(shell::open_beneath(product.fd.get(), parent.empty() ? "." : parent,
                                                   O_PATH | O_DIRECTORY));
  return shell::replace_file(
      folder.get(), name, [&](int out) { return shell::copy_rest(in.get(), out); },
      shell::FileMode{.exact = 0600});
}

namespace {

shell::Error link_refused(const char* why) { return shell::Error(std::string("link-refused:") + why); }

// Names separated by single slashes, none of them empty, "." or "..": a path that stays below the
// folder it is read from by its names alone.
bool plain_relative(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = std::min(path.find('/', start), path.size());
    std::string_view name = path.substr(start, slash - start);
    if (name.empty() || name == "." || name == "..") return false;
    start = slash + 1;
  }
  return true;
}

}  // namespace

shell::Result<void> link_in_product(const std::string& project_dir, const std::string& path,
                                    const std::string& text) {
  TRY(ensure_no_nul(path));
  TRY(ensure_no_nul(text));
  if (text.empty()) return security("geçersiz bağ.");
  RunFolder folder = TRY(ensure_cwd_in_projects(project_dir));
  std::optional<fs::path> projects = projects_folder_for_guard();
  const fs::path product = projects ? product_of(folder.path, *projects) : fs::path();
  if (!folder.fd || product.empty() || product != folder.path)
    return security(quoted(project_dir) + " bir ürünün kendi dizini değil.");
  if (!plain_relative(path)) return link_refused("outside");
  if (is_covered_in_product(path)) return link_refused("covered");
  shell::Result<shell::EntryBeneath> entry = shell::locate_beneath(folder.fd.get(), path);
  if (!entry.ok()) {
    if (entry.error().os_code() == ELOOP) return link_refused("link");
    return shell::Error("cannot make the link " + quoted(path) + ": " + entry.error().text());
  }
  shell::Result<void> made =
      shell::replace_with_link(entry.value().folder.get(), entry.value().name, text);
  if (!made.ok()) {
    if (made.error().os_code() == EISDIR) return link_refused("folder");
    return shell::Error("cannot make the link " + quoted(path) + ": " + made.error().text());
  }
  return {};
}

}  // namespace nirab
