// File access for the page, confined to the manifest's file-system scope. Every path is resolved
// to where the operation really lands (canonical, links resolved) and checked against the scope
// on a pool thread; the operation then reaches that place from the scope's own folder without
// following a link at any step, so a folder or file swapped for a link after the check is never
// followed. A path at or beneath one of the scope's confined folders is not resolved at all: it
// is walked name by name from that folder's own descriptor, and no link there is followed, the
// last name included. Writes replace files whole, so a failed one leaves the old content.

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/files.h"
#include "shell/fs_scope.h"
#include "shell/gobject.h"
#include "shell/main_thread.h"
#include "shell/services/fs.h"
#include "shell/services/services.h"
#include "shell/text.h"

namespace shell {

namespace {

namespace stdfs = std::filesystem;

constexpr std::size_t kMaxFilesPerRead = 1000;

Error io_error(const std::string& what, const stdfs::path& path, int code = errno) {
  return Error(what + " " + path.string() + ": " + Error::from_errno(code).text());
}

Error io_error(const std::string& what, const stdfs::path& path, const Error& error) {
  return Error(what + " " + path.string() + ": " + error.text());
}

// Where an operation lands: the canonical path the scope allowed, and the same place as a
// folder's descriptor and a name in it. The folder is reached from the scope's own folder with
// no link followed at any step, so a folder swapped for a link after the check makes the
// operation fail instead of landing elsewhere.
struct Located {
  stdfs::path path;  // canonical
  UniqueFd folder;   // the folder holding the entry
  std::string name;  // the entry's name in it
  // Beneath a confined folder: the entry is never followed when it is a link, not even to ask
  // whether what it points to exists.
  bool confined = false;
};

Error refusal(const std::string& requested) {
  return Error("forbidden path: " + requested + " is outside the allowed file-system scope");
}

// A confined folder is reached only by its own name: never through a link or "..".
Error reached_indirectly(const std::string& requested) {
  return Error("forbidden path: " + requested +
               " reaches a confined folder other than by its own name");
}

// A path at or beneath a confined folder: its parent opened as the canonical folder it is, the
// confined folder from it as an entry that is not a link, and everything below from the
// confined folder's own descriptor with no link followed.
Result<Located> locate_confined(const ConfinedPath& confined) {
  Result<EntryBeneath> entry = locate_below(confined.parent, confined.names);
  if (!entry.ok())
    return io_error("cannot open", stdfs::path(confined.path).parent_path(), entry.error());
  return Located{confined.path, std::move(entry.value().folder), entry.value().name, true};
}

Result<Located> locate(const ExpandedScope& scope, const std::string& requested, FinalLink link) {
  if (std::optional<ConfinedPath> confined = TRY(confined_path(scope, requested))) {
    if (!scope_allows(scope, confined->path)) return refusal(requested);
    return locate_confined(*confined);
  }
  stdfs::path path = TRY(check_fs_scope(scope, requested, link));
  if (within_confined(scope, path.string())) return reached_indirectly(requested);
  std::string canonical = path.string();
  std::string root = scope_root_for(scope, canonical);
  std::size_t slash = canonical.rfind('/');
  std::string parent = canonical.substr(0, slash);
  std::string relative;
  if (parent.size() > root.size()) relative = parent.substr(root == "/" ? 1 : root.size() + 1);
  Result<UniqueFd> top = open_folder(root);
  if (!top.ok()) return io_error("cannot open", root, top.error());
  Result<UniqueFd> folder = open_beneath(top.value().get(), relative, O_PATH | O_DIRECTORY);
  if (!folder.ok()) return io_error("cannot open", path.parent_path(), folder.error());
  return Located{std::move(path), folder.release_value(), canonical.substr(slash + 1)};
}

Result<Located> locate(const FileSystemScope& scope, const std::string& requested,
                       FinalLink link) {
  return locate(expand_scope(scope), requested, link);
}

Result<std::string> read_fd(int fd, const stdfs::path& path) {
  std::string data;
  struct stat info {};
  if (::fstat(fd, &info) == 0) data.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[64 * 1024];
  for (;;) {
    ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      return io_error("cannot read", path);
    }
    if (count == 0) break;
    data.append(buffer, static_cast<std::size_t>(count));
  }
  return data;
}

Result<std::string> read_all(const Located& file, ReadLimits limits = {}) {
  Result<std::string> data = read_beneath(file.folder.get(), file.name, limits);
  if (!data.ok()) return io_error("cannot read", file.path, data.error());
  return data;
}

// A read's limits as the page gives them: `maxBytes`, and `soleLink` to refuse a file with a
// second hard link.
Result<ReadLimits> read_limits(const Args& args) {
  ReadLimits limits{.sole_link = TRY(args.optional_flag("soleLink", false))};
  std::int64_t max = TRY(args.optional_i64("maxBytes", -1));
  if (max < -1) return args.invalid("maxBytes", "a size below zero");
  if (max >= 0) limits.max_bytes = static_cast<std::size_t>(max);
  return limits;
}

// Many files read in one call (a scan of a product reads thousands, and resolving each path
// name by name cost more than reading it). The scope's patterns are expanded and its folders
// opened once per call. A path in a confined folder (a product's) is opened beneath that
// folder's descriptor, which is resolved once per call as a single read resolves it (its parent
// as the canonical folder it is, the folder itself as no link), in one step that follows no
// link and takes no "..". A path that names a place beneath one of the scope's other folders by
// plain names is opened from it in one such step: what that step reaches is the path itself,
// already canonical, so the scope checks it as it stands. Any other path, and any that step
// cannot open (a link on the way, a missing file), takes the full resolution of a single read,
// so every answer is the one a single read gives.
class BatchReader {
 public:
  explicit BatchReader(const FileSystemScope& scope) : scope_(expand_scope(scope)) {}

  Result<std::string> read(const std::string& requested) {
    if (std::optional<ConfinedPath> confined = TRY(confined_path(scope_, requested))) {
      if (!scope_allows(scope_, confined->path)) return refusal(requested);
      return read_confined(*confined);
    }
    if (std::optional<std::string> data = read_direct(requested)) return std::move(*data);
    return read_all(TRY(locate(scope_, requested, FinalLink::Follow)));
  }

 private:
  static Result<UniqueFd> open_confined(const std::string& parent, const std::string& name) {
    UniqueFd top = TRY(open_folder(parent));
    return open_beneath(top.get(), name, O_PATH | O_DIRECTORY);
  }

  Result<std::string> read_confined(const ConfinedPath& confined) {
    // The confined folder's own entry (names.size() == 1) is no file to read: as a single read.
    if (confined.names.size() < 2) return read_all(TRY(locate_confined(confined)));
    const std::string key = confined.parent + '/' + confined.names.front();
    auto at = confined_.find(key);
    if (at == confined_.end())
      at = confined_.emplace(key, open_confined(confined.parent, confined.names.front())).first;
    if (!at->second.ok())
      return io_error("cannot open", stdfs::path(confined.path).parent_path(), at->second.error());
    std::string rest;
    for (std::size_t i = 1; i < confined.names.size(); ++i)
      rest += (i > 1 ? "/" : "") + confined.names[i];
    Result<std::string> data = read_beneath(at->second.value().get(), rest, {});
    if (!data.ok()) return io_error("cannot read", confined.path, data.error());
    return data;
  }

  static bool plain_names(std::string_view path) {
    if (path.size() < 2 || path.front() != '/' || path.back() == '/') return false;
    std::size_t at = 1;
    while (at <= path.size()) {
      std::size_t slash = path.find('/', at);
      if (slash == std::string_view::npos) slash = path.size();
      std::string_view name = path.substr(at, slash - at);
      if (name.empty() || name == "." || name == "..") return false;
      at = slash + 1;
    }
    return path.find('\0') == std::string_view::npos;
  }

  std::optional<std::string> read_direct(const std::string& path) {
    if (!plain_names(path) || !scope_allows(scope_, path)) return std::nullopt;
    std::string root = scope_root_for(scope_, path);
    if (root == "/" || path.size() <= root.size() + 1) return std::nullopt;
    auto [at, added] = roots_.try_emplace(root);
    if (added) {
      Result<UniqueFd> opened = open_folder(root);
      if (opened.ok()) at->second = opened.release_value();
    }
    if (!at->second) return std::nullopt;
    Result<UniqueFd> opened = open_regular_file(at->second.get(), path.substr(root.size() + 1));
    if (!opened.ok()) return std::nullopt;
    Result<std::string> data = read_fd(opened.value().get(), path);
    if (!data.ok()) return std::nullopt;
    return data.release_value();
  }

  ExpandedScope scope_;
  std::map<std::string, UniqueFd> roots_;
  // Each confined folder the call reaches, as it was opened (or why it could not be).
  std::map<std::string, Result<UniqueFd>> confined_;
};

// Every write replaces the file as a whole (see shell/files.h), an append too: the old content
// and the new go to the temporary file, so a failed append leaves the old file as it was.
Result<void> write_all(const Located& file, std::string_view data, bool append) {
  UniqueFd old;
  if (append) {
    Result<UniqueFd> opened = open_regular_file(file.folder.get(), file.name);
    if (opened.ok())
      old = opened.release_value();
    else if (opened.error().os_code() != ENOENT)
      return io_error("cannot open", file.path, opened.error());
  }
  Result<void> written = replace_file(file.folder.get(), file.name, [&](int fd) -> Result<void> {
    if (old) TRY(copy_rest(old.get(), fd));
    return write_fully(fd, data);
  });
  if (!written.ok()) return io_error("cannot write", file.path, written.error());
  return {};
}

Json time_ms(const struct timespec& time) {
  if (time.tv_sec == 0 && time.tv_nsec == 0) return nullptr;
  return static_cast<std::int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

Json info_json(const struct stat& info) {
  return Json{{"isFile", S_ISREG(info.st_mode)},
              {"isDirectory", S_ISDIR(info.st_mode)},
              {"isSymlink", S_ISLNK(info.st_mode)},
              {"size", static_cast<std::int64_t>(info.st_size)},
              // A regular file with more than one link may be the same file as one outside the
              // folder: whatever copies a product's files out leaves such a file behind.
              {"nlink", static_cast<std::int64_t>(info.st_nlink)},
              {"mtime", time_ms(info.st_mtim)},
              {"atime", time_ms(info.st_atim)},
              {"birthtime", nullptr},
              {"readonly", (info.st_mode & 0222) == 0},
              {"mode", info.st_mode & 07777}};
}

// Creates the folder; with `recursive`, every missing folder on the way from the scope's own,
// each opened without following a link before the next is made in it.
Result<void> make_folder(const FileSystemScope& scope, const std::string& requested,
                         bool recursive) {
  if (!recursive) {
    Located folder = TRY(locate(scope, requested, FinalLink::Follow));
    if (::mkdirat(folder.folder.get(), folder.name.c_str(), 0755) != 0)
      return io_error("cannot create", folder.path);
    return {};
  }
  ExpandedScope expanded = expand_scope(scope);
  stdfs::path path;
  std::string root;
  std::vector<std::string> names;
  if (std::optional<ConfinedPath> confined = TRY(confined_path(expanded, requested))) {
    if (!scope_allows(expanded, confined->path)) return refusal(requested);
    path = confined->path;
    root = confined->parent;
    names = confined->names;
  } else {
    path = TRY(check_fs_scope(expanded, requested, FinalLink::Follow));
    std::string canonical = path.string();
    if (within_confined(expanded, canonical)) return reached_indirectly(requested);
    root = scope_root_for(expanded, canonical);
    std::string rest = canonical.substr(root == "/" ? 1 : root.size() + 1);
    for (std::size_t start = 0; start < rest.size();) {
      std::size_t slash = rest.find('/', start);
      if (slash == std::string::npos) slash = rest.size();
      names.push_back(rest.substr(start, slash - start));
      start = slash + 1;
    }
  }
  Result<UniqueFd> opened = open_folder(root);
  if (!opened.ok()) return io_error("cannot create", path, opened.error());
  UniqueFd at = opened.release_value();
  for (const std::string& name : names) {
    if (::mkdirat(at.get(), name.c_str(), 0755) != 0 && errno != EEXIST)
      return io_error("cannot create", path);
    Result<UniqueFd> next = open_beneath(at.get(), name, O_PATH | O_DIRECTORY);
    if (!next.ok()) return io_error("cannot create", path, next.error());
    at = next.release_value();
  }
  return {};
}

Result<Json> list_folder(const Located& entry) {
  Result<UniqueFd> opened = open_beneath(entry.folder.get(), entry.name, O_RDONLY | O_DIRECTORY);
  if (!opened.ok()) return io_error("cannot list", entry.path, opened.error());
  int fd = opened.value().release();
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    int code = errno;
    ::close(fd);
    return io_error("cannot list", entry.path, code);
  }
  Json entries = Json::array();
  errno = 0;
  while (struct dirent* item = ::readdir(dir)) {
    std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    // The listing's own entry type where the file system gives one: the walk of a product lists
    // thousands of entries, and asking for each one's metadata cost more than the listing.
    mode_t mode = 0;
    bool known = true;
    switch (item->d_type) {
      case DT_DIR: mode = S_IFDIR; break;
      case DT_REG: mode = S_IFREG; break;
      case DT_LNK: mode = S_IFLNK; break;
      case DT_UNKNOWN: {
        struct stat info {};
        known = ::fstatat(::dirfd(dir), item->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0;
        mode = known ? info.st_mode : 0;
        break;
      }
      default: mode = DTTOIF(item->d_type); break;
    }
    entries.push_back(Json{{"name", utf8_lossy(name)},
                           {"isDirectory", known && S_ISDIR(mode)},
                           {"isFile", known && S_ISREG(mode)},
                           {"isSymlink", known && S_ISLNK(mode)}});
  }
  ::closedir(dir);
  return entries;
}

// Removes `name` from `folder` with all it holds, descending only through folders opened
// without following a link: a link inside the tree is removed, never its target.
Result<void> remove_tree(int folder, const std::string& name) {
  int fd = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Error::from_errno();
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    int code = errno;
    ::close(fd);
    return Error::from_errno(code);
  }
  std::vector<std::pair<std::string, bool>> entries;
  while (struct dirent* item = ::readdir(dir)) {
    std::string entry = item->d_name;
    if (entry == "." || entry == "..") continue;
    struct stat info {};
    bool is_folder = ::fstatat(fd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                     S_ISDIR(info.st_mode);
    entries.emplace_back(std::move(entry), is_folder);
  }
  Result<void> result;
  for (const auto& [entry, is_folder] : entries) {
    if (is_folder) {
      result = remove_tree(fd, entry);
      if (!result.ok()) break;
    } else if (::unlinkat(fd, entry.c_str(), 0) != 0 && errno != ENOENT) {
      result = Error::from_errno();
      break;
    }
  }
  ::closedir(dir);
  if (!result.ok()) return result;
  if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0) return Error::from_errno();
  return {};
}

Result<void> remove_entry(const Located& entry, bool recursive) {
  struct stat info {};
  int folder = entry.folder.get();
  if (::fstatat(folder, entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return io_error("cannot remove", entry.path);
  if (S_ISDIR(info.st_mode)) {
    if (recursive) {
      Result<void> removed = remove_tree(folder, entry.name);
      if (!removed.ok()) return io_error("cannot remove", entry.path, removed.error());
      return {};
    }
    if (::unlinkat(folder, entry.name.c_str(), AT_REMOVEDIR) != 0)
      return io_error("cannot remove", entry.path);
    return {};
  }
  if (::unlinkat(folder, entry.name.c_str(), 0) != 0) return io_error("cannot remove", entry.path);
  return {};
}

// The text a link holds, as it stands: where it points is not resolved, so a link to a place
// outside the scope is answered too (its text, never what it points to).
Result<Json> link_text(const Located& entry) {
  std::string target(PATH_MAX, '\0');
  for (;;) {
    ssize_t count =
        ::readlinkat(entry.folder.get(), entry.name.c_str(), target.data(), target.size());
    if (count < 0) return io_error("cannot read the link", entry.path);
    if (static_cast<std::size_t>(count) < target.size()) {
      target.resize(static_cast<std::size_t>(count));
      return Json(utf8_lossy(target));
    }
    target.resize(target.size() * 2);
  }
}

// Only a regular file is copied; its source is opened without blocking, so a FIFO is refused at
// once instead of holding the call until someone writes to it.
Result<void> copy_contents(const Located& from, const Located& to) {
  Result<UniqueFd> opened = open_regular_file(from.folder.get(), from.name);
  if (!opened.ok()) {
    if (opened.error().os_code() == EINVAL || opened.error().os_code() == EISDIR)
      return Error("cannot copy " + from.path.string() + ": not a file");
    return io_error("cannot open", from.path, opened.error());
  }
  UniqueFd in = opened.release_value();
  struct stat info {};
  if (::fstat(in.get(), &info) != 0) return io_error("cannot read", from.path);
  Result<void> copied =
      replace_file(to.folder.get(), to.name, [&](int fd) { return copy_rest(in.get(), fd); },
                   FileMode{.created = static_cast<mode_t>(info.st_mode & 0777)});
  if (!copied.ok()) return io_error("cannot write", to.path, copied.error());
  return {};
}

}  // namespace

std::string read_text_files(const FileSystemScope& scope, const std::vector<std::string>& paths) {
  BatchReader reader(scope);
  std::vector<std::optional<std::string>> texts;
  texts.reserve(paths.size());
  // Read first, then written out once at its full size: grown as it was written, the answer
  // was copied over and over.
  std::size_t size = 2;
  for (const std::string& path : paths) {
    Result<std::string> data = reader.read(path);
    if (!data.ok()) {
      texts.emplace_back();
      size += 5;
      continue;
    }
    make_valid_utf8(data.value());
    size += data.value().size() + data.value().size() / 8 + 3;
    texts.emplace_back(data.release_value());
  }
  std::string answer;
  answer.reserve(size);
  answer += '[';
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) answer += ',';
    if (texts[i]) append_json_string(answer, *texts[i]);
    else answer += "null";
  }
  answer += ']';
  return answer;
}

Result<Json> run_fs_operation(const FileSystemScope& scope, const std::string& operation,
                              const Invocation& call) {
  Args args(call);
  auto scoped = [&](const char* key, FinalLink link) -> Result<stdfs::path> {
    return check_fs_scope(scope, TRY(args.text(key)), link);
  };
  auto located = [&](const char* key, FinalLink link) -> Result<Located> {
    return locate(scope, TRY(args.text(key)), link);
  };
  if (operation == "writeFile") {
    // `noFollow` as for writeTextFile below.
    bool follow = !TRY(args.optional_flag("noFollow", false));
    Located file = TRY(located("path", follow ? FinalLink::Follow : FinalLink::Keep));
    std::string encoded = TRY(args.text("data"));
    gsize length = 0;
    GFree<guchar> bytes(g_base64_decode(encoded.c_str(), &length));
    bool append = TRY(args.optional_flag("append", false));
    TRY(write_all(file, std::string_view(reinterpret_cast<const char*>(bytes.get()), length),
                  append));
    return Json(nullptr);
  }
  if (operation == "writeTextFile") {
    // `noFollow`: the file is written at the path itself, so a link there is replaced by the new
    // file instead of leading the write to whatever it points at (in the folder or outside it).
    bool follow = !TRY(args.optional_flag("noFollow", false));
    Located file = TRY(located("path", follow ? FinalLink::Follow : FinalLink::Keep));
    std::string contents = TRY(args.text("contents"));
    TRY(write_all(file, contents, TRY(args.optional_flag("append", false))));
    return Json(nullptr);
  }
  if (operation == "exists") {
    // The entry itself must lie within the scope; a link is then followed, and one that points
    // nowhere does not exist, while one that points out of the scope is refused. Beneath a
    // confined folder no operation ever follows a link, so a link there is nothing the caller
    // could use: it does not exist (a dangling `app-debug.apk` is no package).
    Result<Located> found = located("path", FinalLink::Keep);
    if (!found.ok()) {
      // A folder missing on the way (or one that is not a plain folder) means the entry is not
      // there; only a path the scope refuses is an error.
      TRY(scoped("path", FinalLink::Keep));
      return Json(false);
    }
    Located entry = found.release_value();
    struct stat info {};
    const char* name = entry.name.c_str();
    if (::fstatat(entry.folder.get(), name, &info, AT_SYMLINK_NOFOLLOW) != 0) return Json(false);
    if (entry.confined) return Json(!S_ISLNK(info.st_mode));
    if (!S_ISLNK(info.st_mode)) return Json(true);
    if (::fstatat(entry.folder.get(), name, &info, 0) != 0) return Json(false);
    TRY(scoped("path", FinalLink::Follow));
    return Json(true);
  }
  if (operation == "mkdir") {
    TRY(make_folder(scope, TRY(args.text("path")), TRY(args.optional_flag("recursive", false))));
    return Json(nullptr);
  }
  if (operation == "readDir") return list_folder(TRY(located("path", FinalLink::Follow)));
  if (operation == "remove") {
    Located entry = TRY(located("path", FinalLink::Keep));
    TRY(remove_entry(entry, TRY(args.optional_flag("recursive", false))));
    return Json(nullptr);
  }
  if (operation == "stat" || operation == "lstat") {
    bool follow = operation == "stat";
    // Links are resolved in the canonical path already: what it names is never one for `stat`.
    Located entry = TRY(located("path", follow ? FinalLink::Follow : FinalLink::Keep));
    struct stat info {};
    if (::fstatat(entry.folder.get(), entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
      return io_error("cannot read the metadata of", entry.path);
    return info_json(info);
  }
  if (operation == "readLink") return link_text(TRY(located("path", FinalLink::Keep)));
  if (operation == "copyFile") {
    Located from = TRY(located("fromPath", FinalLink::Follow));
    Located to = TRY(located("toPath", FinalLink::Follow));
    TRY(copy_contents(from, to));
    return Json(nullptr);
  }
  return Error(not_found_text(call.command()));
}

namespace {

class FsService final : public Service {
 public:
  std::string name() const override { return "fs"; }

  void initialise(App& app) override { scope_ = app.manifest().services.fs_scope; }

  void invoke(App&, const std::string& operation, Invocation& call) override {
    auto owned = std::make_shared<Invocation>(std::move(call));
    FileSystemScope scope = scope_;
    run_blocking([owned, operation, scope] {
      Args args(*owned);
      if (operation == "readFile" || operation == "readTextFile" ||
          operation == "readTextFiles") {
        Responder responder = owned->take_responder();
        Result<Answer> answer = read_answer(scope, operation, args);
        if (!answer.ok())
          responder.reject(answer.error().text());
        else if (answer.value().is_text)
          responder.resolve_text(std::move(answer.value().text));
        else
          responder.resolve_serialized(std::move(answer.value().text));
        return;
      }
      owned->take_responder().answer(run_fs_operation(scope, operation, *owned));
    });
  }

 private:
  // A read's answer: a string value's own text, or the answer's JSON text.
  struct Answer {
    std::string text;
    bool is_text;
  };

  // A file's contents as the answer's own text (one file) or its JSON text written directly
  // (many): going through a JSON value would copy and decode megabytes once more.
  static Result<Answer> read_answer(const FileSystemScope& scope,
                                         const std::string& operation, const Args& args) {
    // Many small files in one call (a scan of a product reads thousands): each file's text, or
    // null where it is outside the scope or cannot be read, in the order asked.
    if (operation == "readTextFiles") {
      std::vector<std::string> paths = TRY(args.text_list("paths"));
      if (paths.size() > kMaxFilesPerRead)
        return Error("invalid args `paths` for command `fs.readTextFiles`: more than " +
                     std::to_string(kMaxFilesPerRead) + " paths");
      return Answer{read_text_files(scope, paths), false};
    }
    Located file = TRY(locate(scope, TRY(args.text("path")), FinalLink::Follow));
    std::string data = TRY(read_all(file, TRY(read_limits(args))));
    if (operation == "readTextFile") {
      make_valid_utf8(data);
      return Answer{std::move(data), true};
    }
    GFree<gchar> encoded(
        g_base64_encode(reinterpret_cast<const guchar*>(data.data()), data.size()));
    return Answer{std::string(encoded.get()), true};
  }

  FileSystemScope scope_;
};

}  // namespace

std::unique_ptr<Service> fs_service() { return std::make_unique<FsService>(); }

}  // namespace shell
