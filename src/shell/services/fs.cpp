// File access for the page, confined to the manifest's file-system scope. Every path is resolved
// to where the operation really lands (canonical, links resolved) and checked against the scope
// on a pool thread, and the operation then works on that resolved path, opening its last name
// without following a link, so a link swapped in after the check is not followed either.

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shell/fs_scope.h"
#include "shell/gobject.h"
#include "shell/main_thread.h"
#include "shell/services/services.h"
#include "shell/text.h"

namespace shell {

namespace {

namespace stdfs = std::filesystem;

constexpr std::size_t kMaxFilesPerRead = 1000;

Error io_error(const std::string& what, const stdfs::path& path, int code = errno) {
  return Error(what + " " + path.string() + ": " + Error::from_errno(code).text());
}

Result<std::string> read_all(const stdfs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return io_error("cannot open", path);
  std::string data;
  struct stat info {};
  if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode))
    data.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[64 * 1024];
  for (;;) {
    ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      return io_error("cannot read", path);
    }
    if (count == 0) break;
    data.append(buffer, static_cast<std::size_t>(count));
  }
  return data;
}

Result<void> write_all(const stdfs::path& path, std::string_view data, bool append,
                       mode_t mode = 0644) {
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (append ? O_APPEND : O_TRUNC);
  UniqueFd fd(::open(path.c_str(), flags, mode));
  if (!fd) return io_error("cannot open", path);
  while (!data.empty()) {
    ssize_t count = ::write(fd.get(), data.data(), data.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return io_error("cannot write", path);
    }
    data.remove_prefix(static_cast<std::size_t>(count));
  }
  if (::close(fd.release()) != 0) return io_error("cannot write", path);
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
              {"mtime", time_ms(info.st_mtim)},
              {"atime", time_ms(info.st_atim)},
              {"birthtime", nullptr},
              {"readonly", (info.st_mode & 0222) == 0},
              {"mode", info.st_mode & 07777}};
}

Result<void> make_folder(const stdfs::path& path, bool recursive) {
  if (recursive) {
    if (g_mkdir_with_parents(path.c_str(), 0755) != 0) return io_error("cannot create", path);
    return {};
  }
  if (::mkdir(path.c_str(), 0755) != 0) return io_error("cannot create", path);
  return {};
}

Result<Json> list_folder(const stdfs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return io_error("cannot list", path);
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    int code = errno;
    ::close(fd);
    return io_error("cannot list", path, code);
  }
  Json entries = Json::array();
  errno = 0;
  while (struct dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    bool known = ::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0;
    mode_t mode = known ? info.st_mode : 0;
    entries.push_back(Json{{"name", utf8_lossy(name)},
                           {"isDirectory", known && S_ISDIR(mode)},
                           {"isFile", known && S_ISREG(mode)},
                           {"isSymlink", known && S_ISLNK(mode)}});
  }
  ::closedir(dir);
  return entries;
}

Result<void> remove_entry(const stdfs::path& path, bool recursive) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return io_error("cannot remove", path);
  if (S_ISDIR(info.st_mode)) {
    if (recursive) {
      // remove_all does not follow links inside the tree: a link is removed, not its target.
      std::error_code error;
      stdfs::remove_all(path, error);
      if (error) return io_error("cannot remove", path, error.value());
      return {};
    }
    if (::rmdir(path.c_str()) != 0) return io_error("cannot remove", path);
    return {};
  }
  if (::unlink(path.c_str()) != 0) return io_error("cannot remove", path);
  return {};
}

Result<void> copy_contents(const stdfs::path& from, const stdfs::path& to) {
  UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!in) return io_error("cannot open", from);
  struct stat info {};
  if (::fstat(in.get(), &info) != 0) return io_error("cannot read", from);
  if (!S_ISREG(info.st_mode)) return Error("cannot copy " + from.string() + ": not a file");
  UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                      info.st_mode & 0777));
  if (!out) return io_error("cannot open", to);
  char buffer[64 * 1024];
  for (;;) {
    ssize_t count = ::read(in.get(), buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      return io_error("cannot read", from);
    }
    if (count == 0) break;
    std::string_view rest(buffer, static_cast<std::size_t>(count));
    while (!rest.empty()) {
      ssize_t written = ::write(out.get(), rest.data(), rest.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        return io_error("cannot write", to);
      }
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
  }
  if (::close(out.release()) != 0) return io_error("cannot write", to);
  return {};
}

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
        Result<std::string> answer = read_answer(scope, operation, args);
        if (answer.ok())
          responder.resolve_serialized(answer.release_value());
        else
          responder.reject(answer.error().text());
        return;
      }
      owned->take_responder().answer(run(scope, operation, args, *owned));
    });
  }

 private:
  // A file's contents as the JSON text of the answer, written directly: going through a JSON
  // value would copy and decode megabytes once more.
  static Result<std::string> read_answer(const FileSystemScope& scope,
                                         const std::string& operation, const Args& args) {
    // Many small files in one call (a scan of a product reads thousands): each file's text, or
    // null where it is outside the scope or cannot be read, in the order asked.
    if (operation == "readTextFiles") {
      std::vector<std::string> paths = TRY(args.text_list("paths"));
      if (paths.size() > kMaxFilesPerRead)
        return Error("invalid args `paths` for command `fs.readTextFiles`: more than " +
                     std::to_string(kMaxFilesPerRead) + " paths");
      std::string answer = "[";
      for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i) answer += ',';
        Result<stdfs::path> path = check_fs_scope(scope, paths[i], FinalLink::Follow);
        Result<std::string> data = path.ok() ? read_all(path.value()) : Result<std::string>(path.error());
        if (!data.ok()) {
          answer += "null";
          continue;
        }
        make_valid_utf8(data.value());
        answer += json_quote(data.value());
      }
      answer += ']';
      return answer;
    }
    std::string data =
        TRY(read_all(TRY(check_fs_scope(scope, TRY(args.text("path")), FinalLink::Follow))));
    if (operation == "readTextFile") {
      make_valid_utf8(data);
      return json_quote(data);
    }
    GFree<gchar> encoded(
        g_base64_encode(reinterpret_cast<const guchar*>(data.data()), data.size()));
    std::string answer;
    answer.reserve(data.size() / 3 * 4 + 8);
    answer += '"';
    answer += encoded.get();
    answer += '"';
    return answer;
  }

  static Result<Json> run(const FileSystemScope& scope, const std::string& operation,
                          const Args& args, const Invocation& call) {
    auto scoped = [&](const char* key, FinalLink link) -> Result<stdfs::path> {
      return check_fs_scope(scope, TRY(args.text(key)), link);
    };
    if (operation == "writeFile") {
      stdfs::path path = TRY(scoped("path", FinalLink::Follow));
      std::string encoded = TRY(args.text("data"));
      gsize length = 0;
      GFree<guchar> bytes(g_base64_decode(encoded.c_str(), &length));
      bool append = TRY(args.optional_flag("append", false));
      TRY(write_all(path, std::string_view(reinterpret_cast<const char*>(bytes.get()), length),
                    append));
      return Json(nullptr);
    }
    if (operation == "writeTextFile") {
      stdfs::path path = TRY(scoped("path", FinalLink::Follow));
      std::string contents = TRY(args.text("contents"));
      TRY(write_all(path, contents, TRY(args.optional_flag("append", false))));
      return Json(nullptr);
    }
    if (operation == "exists") {
      // The entry itself must lie within the scope; a link is then followed, and one that points
      // nowhere does not exist, while one that points out of the scope is refused.
      stdfs::path entry = TRY(scoped("path", FinalLink::Keep));
      struct stat info {};
      if (::lstat(entry.c_str(), &info) != 0) return Json(false);
      if (!S_ISLNK(info.st_mode)) return Json(true);
      if (::stat(entry.c_str(), &info) != 0) return Json(false);
      TRY(scoped("path", FinalLink::Follow));
      return Json(true);
    }
    if (operation == "mkdir") {
      stdfs::path path = TRY(scoped("path", FinalLink::Follow));
      TRY(make_folder(path, TRY(args.optional_flag("recursive", false))));
      return Json(nullptr);
    }
    if (operation == "readDir") return list_folder(TRY(scoped("path", FinalLink::Follow)));
    if (operation == "remove") {
      stdfs::path path = TRY(scoped("path", FinalLink::Keep));
      TRY(remove_entry(path, TRY(args.optional_flag("recursive", false))));
      return Json(nullptr);
    }
    if (operation == "stat" || operation == "lstat") {
      bool follow = operation == "stat";
      stdfs::path path = TRY(scoped("path", follow ? FinalLink::Follow : FinalLink::Keep));
      struct stat info {};
      if ((follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0)
        return io_error("cannot read the metadata of", path);
      return info_json(info);
    }
    if (operation == "copyFile") {
      stdfs::path from = TRY(scoped("fromPath", FinalLink::Follow));
      stdfs::path to = TRY(scoped("toPath", FinalLink::Follow));
      TRY(copy_contents(from, to));
      return Json(nullptr);
    }
    return Error(not_found_text(call.command()));
  }

  FileSystemScope scope_;
};

}  // namespace

std::unique_ptr<Service> fs_service() { return std::make_unique<FsService>(); }

}  // namespace shell
