/*
 * Serves the pages' file commands inside one application folder. FsPlugin::call finds how many
 * checks a command needs, tests the path as text against the folder and the granted scope, opens
 * the folder, and gives the body a descriptor with a path relative to it. Bodies open paths
 * through open_beneath, where the kernel also refuses a path that leaves the folder, for instance
 * by a symbolic link. Open files and line readers stay in OpenHandles under the window that opened
 * them, guarded by one mutex, until that window is destroyed or a reader has given its last line.
 */
#include "shell/plugins/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>

#include "common/file_sync.h"
#include "shell/plugins/http.h"

namespace zr::plugins {

namespace fs = std::filesystem;

namespace {

// An owned descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  // The source is left with -1, so exactly one object closes the descriptor.
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

std::string errno_text(int e) { return std::strerror(e); }

// The error text of a failed operation on `rel`; an escape reads as a refusal.
std::string op_error(std::string_view what, const std::string& rel, int e) {
  // EXDEV is openat2's answer to a path that leaves the starting folder. ELOOP comes from a link
  // met under O_NOFOLLOW, or from too many links.
  if (e == EXDEV || e == ELOOP) return "fs." + std::string(what) + ": path not allowed: " + rel;
  if (e == ENOENT) return "fs." + std::string(what) + ": no such file or folder: " + rel;
  if (e == EISDIR) return "fs." + std::string(what) + ": " + rel + " is a folder, not a file";
  if (e == ENOTDIR) return "fs." + std::string(what) + ": " + rel + " is not a folder";
  return "fs." + std::string(what) + ": " + rel + ": " + errno_text(e);
}

// Returns a descriptor, or -1 with errno set, as open does. Links that stay below `dirfd` are
// followed; absolute links and a `..` that climbs above it fail. Callers that must not follow a
// link in the last part add O_NOFOLLOW.
int open_beneath(int dirfd, const std::string& rel, int flags, mode_t mode = 0) {
  open_how how{};
  how.flags = static_cast<__u64>(flags | O_CLOEXEC);
  // openat2 rejects a mode given without a creating flag, where plain open would ignore it.
  how.mode = (flags & O_CREAT) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  // The kernel answers ENOENT to an empty path, so "." stands for the folder itself.
  const char* path = rel.empty() ? "." : rel.c_str();
  return static_cast<int>(::syscall(SYS_openat2, dirfd, path, &how, sizeof how));
}

// The JSON writer refuses text that is not UTF-8, so it is the one judge.
bool valid_utf8(std::string_view s) {
  // dump throws on bytes that are not UTF-8, and that exception is the whole test; the text it
  // builds is dropped.
  try {
    (void)json::Value(std::string(s)).dump();
    return true;
  } catch (...) {
    return false;
  }
}

Result<std::string> read_all(int fd) {
  std::string out;
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) return out;
    if (n < 0) {
      // A signal may interrupt the read before any byte arrives; the read is then repeated.
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
}

// "a/b/c" gives "a/b" and "c". "c" gives an empty parent, which open_beneath takes as the folder
// itself.
std::pair<std::string, std::string> split_parent(const std::string& rel) {
  const auto slash = rel.rfind('/');
  if (slash == std::string::npos) return {"", rel};
  return {rel.substr(0, slash), rel.substr(slash + 1)};
}

// When `options` is an object, only it is searched: a key beside it is not seen. A value that is
// not a boolean counts as absent.
bool flag(const json::Value& args, const char* key, bool fallback) {
  const json::Value& o = args.contains("options") && args["options"].is_object() ? args["options"] : args;
  const auto it = o.find(key);
  return it != o.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// `pending` holds bytes already read but not yet handed out, often the start of an unfinished
// line, so it must survive between calls.
struct LineReader {
  Fd fd;
  std::string pending;
  bool eof = false;
};

// The files and line readers the windows hold open, each under the window
// that opened it.
struct OpenHandles {
  // Held during the read or write itself, so window_destroyed cannot close a descriptor in use.
  // Calls on different handles therefore wait for each other.
  std::mutex mu;
  // Both maps draw from this counter, so a rid names either a file or a reader, not one of each.
  std::uint64_t next = 1;
  std::map<std::uint64_t, std::pair<std::string, Fd>> files;            // rid -> owner, file
  std::map<std::uint64_t, std::pair<std::string, LineReader>> readers;  // rid -> owner, reader
};

using Answer = Result<json::Value>;

// What a command on a path works on: the application folder's descriptor and
// the path below it.
struct Target {
  Fd root;
  std::string rel;
  std::string shown;  // `rel`, or "." for the folder itself
  int base() const { return root.get(); }
};

// What a command that changes an entry works on: its folder and its name.
struct Entry {
  // Later calls name the entry relative to this descriptor, so renaming or replacing a folder on
  // the path in the meantime does not redirect them.
  Fd parent;
  std::string name;
};

// Negative numbers, fractions and texts all give nullopt.
std::optional<std::uint64_t> rid_arg(const json::Value& args) {
  const auto it = args.find("rid");
  if (it == args.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

// Commands on an open handle: it was checked when it was opened.

Answer write_to_handle(OpenHandles& h, const json::Value& args, const std::string& owner) {
  const auto rid = rid_arg(args);
  const auto data = args.find("dataBase64");
  if (!rid || data == args.end() || !data->is_string())
    return fail("invalid args for command `write`: expected {rid, dataBase64}");
  auto bytes = base64_decode(data->get_ref<const std::string&>());
  if (!bytes) return fail("invalid args `dataBase64` for command `write`: expected a base64 text");
  std::lock_guard lock(h.mu);
  const auto it = h.files.find(*rid);
  // Another window's rid gets the same answer as one that does not exist.
  if (it == h.files.end() || it->second.first != owner) return fail("fs.write: no open file with that rid");
  if (!write_all(it->second.second.get(), *bytes)) return fail("fs.write: " + errno_text(errno));
  // The count is of decoded bytes, not of base64 characters.
  return json::Value(bytes->size());
}

// Answers up to 256 lines a call and keeps the rest in the reader. For a file "a\r\nb", the first
// read fills `pending`, "a" is taken without its line ending, the next read finds the end, and "b"
// is added below the loop with `done` true.
Answer next_lines(OpenHandles& h, const json::Value& args, const std::string& owner) {
  const auto rid = rid_arg(args);
  if (!rid) return fail("invalid args `rid` for command `read_text_file_lines_next`: expected a whole number");
  std::lock_guard lock(h.mu);
  const auto it = h.readers.find(*rid);
  if (it == h.readers.end() || it->second.first != owner)
    return fail("fs.read_text_file_lines_next: no line reader with that rid");
  LineReader& r = it->second.second;
  json::Value lines = json::Value::array();
  constexpr std::size_t kBatch = 256;
  char buf[65536];
  while (lines.size() < kBatch) {
    const auto nl = r.pending.find('\n');
    if (nl != std::string::npos) {
      std::string line = r.pending.substr(0, nl);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      r.pending.erase(0, nl + 1);
      if (!valid_utf8(line)) return fail("fs.read_text_file_lines_next: the file is not UTF-8 text");
      lines.push_back(std::move(line));
      continue;
    }
    // No newline is left and the file has ended, so what remains in `pending` is the last line
    // without a line ending.
    if (r.eof) break;
    const ssize_t n = ::read(r.fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("fs.read_text_file_lines_next: " + errno_text(errno));
    if (n == 0)
      r.eof = true;
    else
      r.pending.append(buf, static_cast<std::size_t>(n));
  }
  bool done = false;
  // The end is known only after a read of zero bytes. A file of exactly 256 lines, each ended by a
  // newline, fills the batch first and answers `done` false; the next call answers no lines and
  // `done` true.
  if (r.eof && r.pending.find('\n') == std::string::npos) {
    if (!r.pending.empty() && lines.size() < kBatch) {
      if (!valid_utf8(r.pending)) return fail("fs.read_text_file_lines_next: the file is not UTF-8 text");
      lines.push_back(std::move(r.pending));
      r.pending.clear();
    }
    done = r.pending.empty();
  }
  // Erasing the reader closes its file, so a further call with this rid finds no reader.
  if (done) h.readers.erase(it);
  return json::Value{{"lines", std::move(lines)}, {"done", done}};
}

// Commands on a path inside the folder.

Answer exists(std::string_view command, const Target& t) {
  // O_PATH only locates the entry, so a file without read permission still counts as existing.
  Fd fd(open_beneath(t.base(), t.rel, O_PATH));
  if (fd) return json::Value(true);
  // ENOTDIR means that a part before the last is not a folder, as in "a.txt/b". A path that
  // escapes is an error and not false.
  if (errno == ENOENT || errno == ENOTDIR) return json::Value(false);
  return fail(op_error(command, t.shown, errno));
}

// read_file, read_text_file, and read_text_file_lines, which opens a line
// reader and answers its rid.
Answer read_file(OpenHandles& h, std::string_view command, const std::string& owner, const Target& t) {
  Fd fd(open_beneath(t.base(), t.rel, O_RDONLY));
  if (!fd) return fail(op_error(command, t.shown, errno));
  struct stat st {};
  // Opening a folder for reading succeeds, so without this test a line reader would be handed out
  // for it and fail only at its first read.
  if (::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode)) return fail(op_error(command, t.shown, EISDIR));
  if (command == "read_text_file_lines") {
    std::lock_guard lock(h.mu);
    const auto rid = h.next++;
    LineReader reader;
    reader.fd = std::move(fd);
    h.readers.emplace(rid, std::pair{owner, std::move(reader)});
    return json::Value(rid);
  }
  auto data = read_all(fd.get());
  if (!data) return fail("fs." + std::string(command) + ": " + t.shown + ": " + data.error());
  if (command == "read_file") return json::Value(base64_encode(*data));
  if (!valid_utf8(*data)) return fail("fs.read_text_file: " + t.shown + " is not UTF-8 text");
  return json::Value(*data);
}

Answer read_dir(std::string_view command, const Target& t) {
  // A plain int because fdopendir takes the descriptor over and closedir then closes it; only when
  // fdopendir fails is it closed by hand.
  const int fd = open_beneath(t.base(), t.rel, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return fail(op_error(command, t.shown, errno));
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return fail(op_error(command, t.shown, errno));
  }
  json::Value entries = json::Value::array();
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // Links are described as links, not as what they point to. If the lookup fails, the name is
    // still listed with all three marks false.
    const bool ok = ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    entries.push_back({{"name", name},
                       {"isDirectory", ok && S_ISDIR(st.st_mode)},
                       {"isFile", ok && S_ISREG(st.st_mode)},
                       {"isSymlink", ok && S_ISLNK(st.st_mode)}});
  }
  ::closedir(dir);
  return entries;
}

// Creates one part at a time. For "a/b", the first round opens the folder and makes "a", the
// second opens "a" and makes "b". An empty path makes nothing and succeeds, because the folder
// itself was opened before.
Answer make_dir(std::string_view command, const json::Value& args, const Target& t) {
  const bool recursive = flag(args, "recursive", false);
  std::string done;
  std::string rest = t.rel;
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string part = rest.substr(0, slash);
    rest = slash == std::string::npos ? "" : rest.substr(slash + 1);
    // Each parent is opened again from the application folder, so a part that turns out to be a
    // link leading outside stops the walk.
    Fd parent(open_beneath(t.base(), done, O_PATH | O_DIRECTORY));
    if (!parent) return fail(op_error(command, done.empty() ? "." : done, errno));
    done = done.empty() ? part : done + "/" + part;
    if (::mkdirat(parent.get(), part.c_str(), 0755) != 0) {
      // An existing part is accepted on the way down; for the last part that takes `recursive`.
      if (errno != EEXIST || (rest.empty() && !recursive)) return fail(op_error(command, done, errno));
    }
  }
  return json::Value(nullptr);
}

// Commands that change an entry below the folder itself.

Answer remove_entry(std::string_view command, const Target& t, const Entry& e) {
  // unlinkat does not follow a link in the last part, so the link goes and its target stays.
  if (::unlinkat(e.parent.get(), e.name.c_str(), 0) == 0) return json::Value(nullptr);
  // These are the codes for trying to unlink a folder. The second attempt removes only an empty
  // one; if it fails, its errno is the one reported.
  if (errno == EISDIR || errno == EPERM) {
    if (::unlinkat(e.parent.get(), e.name.c_str(), AT_REMOVEDIR) == 0) return json::Value(nullptr);
  }
  return fail(op_error(command, t.shown, errno));
}

Answer open_file(OpenHandles& h, std::string_view command, const json::Value& args, const std::string& owner,
                 const Target& t, const Entry& e) {
  const bool write = flag(args, "write", false), append = flag(args, "append", false);
  // `read` matters only together with `write` or `append`; without either the file opens
  // read-only. {write, read, create} gives O_RDWR with O_CREAT, and {append} alone gives O_WRONLY
  // with O_APPEND.
  int flags = write || append ? (flag(args, "read", false) ? O_RDWR : O_WRONLY) : O_RDONLY;
  if (append) flags |= O_APPEND;
  if (flag(args, "truncate", false)) flags |= O_TRUNC;
  if (flag(args, "create", false)) flags |= O_CREAT;
  // With O_EXCL an existing entry makes the open fail, so the caller knows that it created the
  // file.
  if (flag(args, "createNew", false)) flags |= O_CREAT | O_EXCL;
  // A link in the last place fails with ELOOP, which op_error words as a path that is not allowed.
  Fd fd(open_beneath(e.parent.get(), e.name, flags | O_NOFOLLOW, 0644));
  if (!fd) return fail(op_error(command, t.shown, errno));
  std::lock_guard lock(h.mu);
  const auto rid = h.next++;
  h.files.emplace(rid, std::pair{owner, std::move(fd)});
  return json::Value(rid);
}

// The bytes of write_file (base64) or write_text_file (text).
Result<std::string> data_to_write(std::string_view command, const json::Value& args) {
  if (command == "write_file") {
    const auto d = args.find("dataBase64");
    if (d == args.end() || !d->is_string())
      return fail("invalid args `dataBase64` for command `write_file`: expected a base64 text");
    auto bytes = base64_decode(d->get_ref<const std::string&>());
    if (!bytes) return fail("invalid args `dataBase64` for command `write_file`: expected a base64 text");
    return std::move(*bytes);
  }
  const auto d = args.find("data");
  if (d == args.end() || !d->is_string())
    return fail("invalid args `data` for command `write_text_file`: expected a text");
  return d->get<std::string>();
}

Answer write_file(std::string_view command, const json::Value& args, const Target& t, const Entry& e) {
  auto data = data_to_write(command, args);
  if (!data) return fail(data.error());
  if (flag(args, "append", false)) {
    // Appending writes to the file in place, so the protection of the rename below does not apply:
    // a failure midway can leave part of the data.
    Fd fd(open_beneath(e.parent.get(), e.name, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0644));
    if (!fd || !write_all(fd.get(), *data)) return fail(op_error(command, t.shown, errno));
    return json::Value(nullptr);
  }
  // The whole file goes to a temporary beside it, then replaces it in one
  // rename, so a reader never sees half a file.
  std::random_device rd;
  // For "a.txt" the name is ".a.txt.tmp-" and a number. It lies in the same folder because a
  // rename cannot cross file systems, and O_EXCL below makes a name already taken fail instead of
  // overwriting it.
  const std::string tmp = "." + e.name + ".tmp-" + std::to_string(rd());
  Fd fd(open_beneath(e.parent.get(), tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644));
  if (!fd) return fail(op_error(command, t.shown, errno));
  // The data must reach the disk before the rename, or a crash could leave the final name on a
  // file whose contents were lost.
  const bool wrote = write_all(fd.get(), *data) && ::fsync(fd.get()) == 0;
  // Kept before the descriptor is closed, since close may change errno.
  const int write_errno = errno;
  fd.reset();
  if (!wrote || ::renameat(e.parent.get(), tmp.c_str(), e.parent.get(), e.name.c_str()) != 0) {
    // Chosen before the temporary is removed, because that call may change errno too.
    const int err = wrote ? errno : write_errno;
    ::unlinkat(e.parent.get(), tmp.c_str(), 0);
    return fail(op_error(command, t.shown, err));
  }
  return json::Value(nullptr);
}

// How far a command's checks go before its body: a handle's own, the path's
// (scope, the path below the folder, the folder's descriptor), or also the
// entry's (not the folder itself, and its parent opened).
enum class Reach : std::uint8_t { Handle, Path, Entry };

struct FsCommand {
  std::string_view name;
  Reach reach;
};

// The plugin's commands; one the capability table grants that is not here
// still passes the entry checks, then answers that it is not available.
constexpr std::array<FsCommand, 12> kFsCommands{{
    {"write", Reach::Handle},
    {"read_text_file_lines_next", Reach::Handle},
    {"exists", Reach::Path},
    {"read_file", Reach::Path},
    {"read_text_file", Reach::Path},
    {"read_text_file_lines", Reach::Path},
    {"read_dir", Reach::Path},
    {"mkdir", Reach::Path},
    {"remove", Reach::Entry},
    {"open", Reach::Entry},
    {"write_file", Reach::Entry},
    {"write_text_file", Reach::Entry},
}};

// An unlisted name gets the longest set of checks, so a command left out of the table is not
// checked less.
Reach reach_of(std::string_view command) {
  for (const FsCommand& c : kFsCommands)
    if (c.name == command) return c.reach;
  return Reach::Entry;
}

}  // namespace

struct FsPlugin::Impl {
  std::optional<fs::path> app_dir;
  OpenHandles handles;

  // Runs for each path command, so a folder deleted while the program runs is made again. The
  // result of creating it is not read: if the folder is still missing, the open below fails and
  // gives the reason.
  Result<Fd> root() const {
    if (!app_dir) return fail("fs: the application folder is not known on this system");
    std::error_code ec;
    fs::create_directories(*app_dir, ec);
    const int fd = ::open(app_dir->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail("fs: the application folder cannot be opened: " + errno_text(errno));
    return Fd(fd);
  }
};

// Normalised once here, because relative_in_scope compares it part by part with a normalised path.
FsPlugin::FsPlugin(std::optional<fs::path> app_dir) : impl_(std::make_unique<Impl>()) {
  if (app_dir) impl_->app_dir = app_dir->lexically_normal();
}
FsPlugin::~FsPlugin() = default;

// Works on text alone; links are left to open_beneath. With the folder "/d/app", "/d/app/x/../b"
// gives "b", "/d/app" gives an empty text, and "/d/app-x/b" is refused at its second part.
Result<std::string> FsPlugin::relative_in_scope(const json::Value& args, std::string_view command) const {
  const auto p = args.find("path");
  if (p == args.end() || !p->is_string())
    return fail("invalid args `path` for command `" + std::string(command) + "`: expected a text");
  const std::string& text = p->get_ref<const std::string&>();
  const auto refused = [&] { return fail("fs." + std::string(command) + ": path not allowed: " + text); };
  if (!impl_->app_dir) return fail("fs: the application folder is not known on this system");
  // System calls end a path at the first zero byte, so the path opened would differ from the one
  // checked.
  if (text.find('\0') != std::string::npos) return refused();
  fs::path full;
  const json::Value& o = args.contains("options") && args["options"].is_object() ? args["options"] : args;
  const auto base = o.find("baseDir");
  // With a base the path must be relative, and both accepted names mean the same folder. Without
  // one it must be absolute.
  if (base != o.end() && !base->is_null()) {
    if (!base->is_string() || (base->get<std::string>() != "AppLocalData" && base->get<std::string>() != "AppData"))
      return refused();
    // Joining an absolute path with `/` would drop the folder on the left, so it is refused first.
    if (fs::path(text).is_absolute()) return refused();
    full = *impl_->app_dir / text;
  } else {
    full = text;
    if (!full.is_absolute()) return refused();
  }
  // Whole path segments, after "." and ".." are resolved: a sibling such as
  // "<app folder>-x" shares a prefix but not a segment.
  const fs::path normal = full.lexically_normal();
  auto a = impl_->app_dir->begin();
  auto b = normal.begin();
  for (; a != impl_->app_dir->end(); ++a, ++b) {
    if (a->empty()) continue;  // a trailing separator
    if (b == normal.end() || *a != *b) return refused();
  }
  std::string rel;
  for (; b != normal.end(); ++b) {
    if (b->empty()) continue;
    if (*b == "..") return refused();
    if (!rel.empty()) rel += '/';
    rel += b->string();
  }
  return rel;
}

// Erasing an entry closes its descriptor. Handles of other windows are untouched.
void FsPlugin::window_destroyed(std::string_view owner) {
  OpenHandles& h = impl_->handles;
  std::lock_guard lock(h.mu);
  std::erase_if(h.files, [&](const auto& e) { return e.second.first == owner; });
  std::erase_if(h.readers, [&](const auto& e) { return e.second.first == owner; });
}

// The order matters: scope and path are checked as text before the folder is created or opened,
// and the entry's parent is opened only after that. Each path through here answers `reply` once.
void FsPlugin::call(std::string_view command, const json::Value& args, const std::string& owner,
                    const std::vector<std::string>& scope, shell::Reply& reply) {
  const auto answer = [&reply](Answer out) {
    if (out) return reply.ok(*out);
    reply.error(out.error());
  };
  OpenHandles& h = impl_->handles;
  const Reach reach = reach_of(command);
  if (reach == Reach::Handle)
    return answer(command == "write" ? write_to_handle(h, args, owner) : next_lines(h, args, owner));

  const std::string cmd(command);
  constexpr std::string_view kFolder = "$APPLOCALDATA";
  bool in_scope = false;
  // A coarse first test, made before the path argument is read: without a pattern for this folder
  // no path can pass. `covers` then makes the exact match.
  for (const auto& pattern : scope) in_scope = in_scope || pattern.starts_with(kFolder);
  if (!in_scope) return reply.error("fs." + cmd + ": path not allowed");
  auto rel = relative_in_scope(args, command);
  if (!rel) return reply.error(rel.error());
  // "$APPLOCALDATA" is the folder itself, "$APPLOCALDATA/**" everything in
  // it, and "$APPLOCALDATA/<name>" that one entry directly in it.
  const auto covers = [&](const std::string& pattern) {
    if (pattern == kFolder) return rel->empty();
    if (!pattern.starts_with(std::string(kFolder) + "/")) return false;
    const std::string_view below = std::string_view(pattern).substr(kFolder.size() + 1);
    return below == "**" || (!rel->empty() && below == *rel);
  };
  if (std::none_of(scope.begin(), scope.end(), covers)) {
    // relative_in_scope has already proved that `path` is present and a text, so the iterator can
    // be read without a test.
    const auto p = args.find("path");
    return reply.error("fs." + cmd + ": path not allowed: " + p->get<std::string>());
  }
  auto root = impl_->root();
  if (!root) return reply.error(root.error());
  Target t{std::move(*root), *rel, rel->empty() ? "." : *rel};

  if (reach == Reach::Path) {
    if (command == "exists") return answer(exists(command, t));
    if (command == "read_dir") return answer(read_dir(command, t));
    if (command == "mkdir") return answer(make_dir(command, args, t));
    return answer(read_file(h, command, owner, t));
  }
  // The folder has no name below itself, so there is no entry to split off, and it must not be
  // removed or replaced.
  if (t.rel.empty()) return reply.error("fs." + cmd + ": path not allowed: the application folder itself");
  auto [parent_rel, name] = split_parent(t.rel);
  // The path was normalised, so `name` is one plain part without a slash or "..", and the bodies
  // can use it directly under the opened parent.
  Entry e{Fd(open_beneath(t.base(), parent_rel, O_PATH | O_DIRECTORY)), std::move(name)};
  if (!e.parent) return reply.error(op_error(command, parent_rel.empty() ? "." : parent_rel, errno));
  if (command == "remove") return answer(remove_entry(command, t, e));
  if (command == "open") return answer(open_file(h, command, args, owner, t, e));
  if (command == "write_file" || command == "write_text_file") return answer(write_file(command, args, t, e));
  reply.error("fs." + cmd + ": not available in this build");
}

}  // namespace zr::plugins
