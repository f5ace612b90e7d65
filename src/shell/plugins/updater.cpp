/*
 * Finds, fetches and installs new versions of the program. A check stores the update the feed
 * offers under a number, the rid; a download writes its package to the cache folder and verifies
 * the signature; an install copies the verified package over the executable. These three run one
 * at a time, in posted order, on a single worker thread, while closing an update happens at once
 * on the calling thread. The map of updates is shared by both sides under a mutex, and a busy mark
 * keeps an update to one download or install at a time.
 */
#include "shell/plugins/updater.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "common/file_sync.h"
#include "shell/plugins/builtins.h"
#include "shell/plugins/http.h"
#include "shell/plugins/update_signature.h"

namespace zr::plugins {

namespace {

constexpr std::size_t kMaxFeedBytes = 1 << 20;

bool is_https(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() <= kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
  return true;
}

// One offered update, kept in Impl::updates under its rid. A job works on the copy that claim
// returned and writes its results back through release.
struct Update {
  std::string owner;
  std::string version;
  std::string url;
  std::string signature;
  // Set once the download's signature was verified.
  std::optional<std::filesystem::path> verified;
  // Has a meaning only while `verified` is set: the hash the signature was checked against,
  // compared again at install.
  PackageHash hash{};
  bool busy = false;  // a download or install of it is on its way
};

std::string errno_text(int err) { return std::strerror(err); }

}  // namespace

// `mu` guards updates and next_rid, `queue_mu` guards the queue. Neither is held during a transfer
// or while an event is sent. `stopping` is atomic because the transfer callback reads it without a
// lock. The options are set before the worker starts and are only read afterwards.
struct UpdaterPlugin::Impl {
  UpdaterOptions options;
  PluginHost& host;
  std::string ca_blob;
  std::atomic<bool> stopping{false};

  std::mutex mu;
  std::map<std::uint64_t, Update> updates;
  // Counts up and is not reused within a run, so the rid of a closed update cannot come to mean a
  // later one.
  std::uint64_t next_rid = 1;

  std::mutex queue_mu;
  std::condition_variable queue_cv;
  std::deque<std::function<void()>> queue;
  std::thread worker;

  // The bundle is built once here and then serves every transfer.
  Impl(UpdaterOptions o, PluginHost& h) : options(std::move(o)), host(h) {
    if (options.extra_ca_pem) ca_blob = ca_bundle_with(*options.extra_ca_pem);
  }

  void post(std::function<void()> job) {
    {
      std::lock_guard lock(queue_mu);
      queue.push_back(std::move(job));
    }
    // Sent after the lock is let go, so the woken worker does not at once wait for it again.
    queue_cv.notify_one();
  }

  // The worker's loop. A job is moved out of the queue under the lock but runs without it, so
  // callers can post while a download is under way.
  void work() {
    while (true) {
      std::function<void()> job;
      {
        std::unique_lock lock(queue_mu);
        // The condition is tested before the first wait and after each wakeup, so a job posted
        // early is not missed and a wakeup without cause does no harm.
        queue_cv.wait(lock, [&] { return stopping.load() || !queue.empty(); });
        // Tested before the queue is touched: at shutdown the jobs still waiting are dropped, not
        // run.
        if (stopping.load()) return;  // pending replies reject on their own
        job = std::move(queue.front());
        queue.pop_front();
      }
      job();
    }
  }

  // A GET with TLS verified and https only, also on every redirect hop.
  // `sink` takes each chunk; false from it ends the transfer.
  Status get(const std::string& url, const std::function<bool(std::string_view)>& sink,
             const std::function<void(curl_off_t)>& on_length = {}) {
    CURL* curl = curl_easy_init();
    if (!curl) return fail("the HTTP client could not start");
    // curl calls back through a plain function pointer, which cannot capture anything, so the
    // callback gets what it needs through this struct. It holds pointers to the caller's
    // functions, which outlive the blocking transfer.
    struct Ctx {
      const std::function<bool(std::string_view)>* sink;
      const std::function<void(curl_off_t)>* on_length;
      CURL* curl;
      bool started = false;
      Impl* self;
    } ctx{&sink, &on_length, curl, false, this};
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca_blob.empty()) {
      // With NOCOPY curl reads the certificates in place, so ca_blob must stay unchanged until the
      // handle is cleaned up.
      curl_blob blob{ca_blob.data(), ca_blob.size(), CURL_BLOB_NOCOPY};
      curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
    }
    // Keeps curl from using signals for its timeouts, which does not suit a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Makes a status of 400 or above an error, so an error page is not taken for a feed or a
    // package.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 15000L);
    // A stalled transfer ends; a slow but moving one may take its time.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    using WriteFn = size_t (*)(char*, size_t, size_t, void*);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, static_cast<WriteFn>([](char* p, size_t s, size_t n, void* ud) {
                       auto* c = static_cast<Ctx*>(ud);
                       // By the first chunk the headers are in, so the length can be reported
                       // before any data is. It stays -1 when the server did not give one.
                       if (!c->started) {
                         c->started = true;
                         curl_off_t length = -1;
                         curl_easy_getinfo(c->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
                         if (*c->on_length) (*c->on_length)(length);
                       }
                       // Returning a count other than the chunk's size makes curl end with
                       // CURLE_WRITE_ERROR. A shutdown thus cuts a running transfer at its next
                       // chunk instead of waiting for the whole package.
                       if (c->self->stopping.load()) return size_t{0};
                       return (*c->sink)(std::string_view(p, s * n)) ? s * n : size_t{0};
                     }));
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &ctx);
    const CURLcode rc = curl_easy_perform(curl);
    if (rc == CURLE_OK && !ctx.started) {
      // An empty body: the length is still reported once.
      curl_off_t length = -1;
      curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      if (on_length) on_length(length);
    }
    curl_easy_cleanup(curl);
    if (rc == CURLE_OK) return {};
    if (rc == CURLE_WRITE_ERROR) return fail("the transfer was stopped");
    // The buffer holds curl's detailed text when there is one; otherwise the general text of the
    // code is used.
    return fail(std::string(error[0] ? error : curl_easy_strerror(rc)));
  }

  // A null answer means there is nothing to offer: no feed is configured, the rule turns the
  // version down, or the feed has no entry for this platform. An error means the feed could not be
  // fetched or used.
  Result<json::Value> check(const std::string& owner) {
    if (options.endpoint.empty()) return json::Value(nullptr);
    if (!is_https(options.endpoint)) return fail("update check failed: the feed address is not https");
    std::string body;
    auto got = get(options.endpoint, [&](std::string_view chunk) {
      body.append(chunk);
      // The chunk is added before the test, so the body can pass 1,048,576 bytes by part of one
      // chunk before the transfer is ended.
      return body.size() <= kMaxFeedBytes;
    });
    if (!got) return fail("update check failed: " + got.error());
    // With exceptions turned off, broken JSON gives a discarded value, which is not an object and
    // so fails the test below.
    const auto feed = json::Value::parse(body, nullptr, false);
    if (!feed.is_object() || !feed.contains("version") || !feed["version"].is_string())
      return fail("update check failed: the feed answer is not a release description");
    const std::string version = feed["version"].get<std::string>();
    if (!options.rule || !options.rule(options.current_version, version)) return json::Value(nullptr);
    const auto platforms = feed.find("platforms");
    if (platforms == feed.end() || !platforms->is_object()) return json::Value(nullptr);
    const auto entry = platforms->find(options.platform);
    if (entry == platforms->end()) return json::Value(nullptr);
    if (!entry->is_object() || !entry->contains("url") || !(*entry)["url"].is_string() ||
        !entry->contains("signature") || !(*entry)["signature"].is_string())
      return fail("update check failed: the feed's " + options.platform + " entry has no url or signature");
    // The date and the notes are optional: a missing or non-text field is answered as null and
    // does not fail the check.
    const auto text_or_null = [&](const char* key) {
      const auto it = feed.find(key);
      return it != feed.end() && it->is_string() ? *it : json::Value(nullptr);
    };
    // Locked only now, after the transfer, so other calls can use the map while the feed is being
    // fetched.
    std::lock_guard lock(mu);
    const auto rid = next_rid++;
    Update& u = updates[rid];
    u.owner = owner;
    u.version = version;
    u.url = (*entry)["url"].get<std::string>();
    u.signature = (*entry)["signature"].get<std::string>();
    return json::Value{{"rid", rid},
                       {"version", version},
                       {"currentVersion", options.current_version},
                       {"date", text_or_null("pub_date")},
                       {"body", text_or_null("notes")},
                       {"rawJson", feed}};
  }

  // Claims the update for one download or install; null when there is none
  // or it is busy, with the reason in `why`.
  std::optional<Update> claim(std::uint64_t rid, const std::string& owner, std::string& why) {
    // Existence, owner and busy mark are checked and the mark is set under one lock, so two calls
    // cannot both claim the update. A rid of another window gets the same text as an unknown one.
    // The copy returned stays usable even if the entry is erased meanwhile.
    std::lock_guard lock(mu);
    const auto it = updates.find(rid);
    if (it == updates.end() || it->second.owner != owner) {
      why = "no update with that rid";
      return std::nullopt;
    }
    if (it->second.busy) {
      why = "the update is already being downloaded or installed";
      return std::nullopt;
    }
    it->second.busy = true;
    return it->second;
  }

  // Ends a claim, storing what the step left (when the update still exists).
  void release(std::uint64_t rid, const std::function<void(Update&)>& change) {
    std::lock_guard lock(mu);
    const auto it = updates.find(rid);
    // The update may have been closed while its job ran; then there is nothing to store and
    // `change` is not called.
    if (it == updates.end()) return;
    it->second.busy = false;
    change(it->second);
  }

  Status download(std::uint64_t rid, const Update& u, const std::string& event) {
    if (!is_https(u.url)) return fail("download refused: the package address is not https");
    // The key is read before anything is fetched, so an unusable key setting fails without a
    // transfer.
    auto key = read_update_public_key(options.pubkey);
    if (!key) return fail("signature verification failed: " + key.error());
    std::error_code ec;
    // An error here is not reported by itself; if the folder is missing, the open below fails and
    // says so.
    std::filesystem::create_directories(options.cache_dir, ec);
    // The name is ours, never the feed's: the address cannot steer the path.
    const auto path = options.cache_dir / ("update-" + std::to_string(rid) + ".part");
    // Rids start at 1 in each run, so a file of the same name may be left from an earlier one;
    // O_TRUNC empties it. Mode 0600 keeps the package to the current user.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return fail("download failed: cannot write " + path.string() + ": " + errno_text(errno));
    const auto send = [&](std::string_view name, const json::Value& data) {
      // Null data leaves the field out, so the last event is just {"event":"Finished"}.
      json::Value payload{{"event", name}};
      if (!data.is_null()) payload["data"] = data;
      host.emit(owner_of(rid), owner_of(rid), event, json::compact(payload));
    };
    PackageHasher hasher;
    bool write_failed = false;
    auto got = get(
        u.url,
        [&](std::string_view chunk) {
          // Remembered separately because get reports a refused chunk only as a stopped transfer.
          // The hash takes in the very bytes that were written, so the file need not be read
          // again.
          if (!write_all(fd, chunk)) {
            write_failed = true;
            return false;
          }
          hasher.update(chunk);
          send("Progress", {{"chunkLength", chunk.size()}});
          return true;
        },
        [&](curl_off_t length) {
          send("Started", {{"contentLength", length >= 0 ? json::Value(length) : json::Value(nullptr)}});
        });
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    const auto drop = [&](std::string why) {
      std::filesystem::remove(path, ec);
      return Status(fail(std::move(why)));
    };
    // Tested before `got`, so that a full disk is reported as a write failure and not as a stopped
    // transfer.
    if (write_failed || !synced) return drop("download failed: cannot write " + path.string());
    if (!got) return drop("download failed: " + got.error());
    const PackageHash hash = hasher.finish();
    if (auto verified = verify_update_signature(*key, u.signature, hash); !verified) return drop(verified.error());
    // The path and hash are stored only once the signature has passed, and install relies on that.
    // The claim ends before "Finished" is sent, so a page that answers the event with an install
    // does not find the update busy.
    release(rid, [&](Update& kept) {
      kept.verified = path;
      kept.hash = hash;
    });
    send("Finished", nullptr);
    return {};
  }

  // Empty when the update is gone. It takes `mu`, which is not recursive, so it must not be called
  // with that lock held.
  std::string owner_of(std::uint64_t rid) {
    std::lock_guard lock(mu);
    const auto it = updates.find(rid);
    return it == updates.end() ? std::string() : it->second.owner;
  }

  // Replaces the executable: a temporary file beside it, flushed, mode
  // 0755, renamed over it, the folder flushed. The copy is hashed again on
  // the way, so a package changed since its check is not installed.
  Status install(const Update& u) {
    if (!u.verified) return fail(std::string(kInstallBeforeDownload));
    const auto target = options.executable;
    const auto folder = target.parent_path();
    // rename cannot cross file systems, so the temporary file has to be in the target's own
    // folder. For a target "zr" the pattern is ".zr.update-XXXXXX", and mkostemp replaces the six
    // X's to make a new, unique file.
    std::string tmp_name = (folder / ("." + target.filename().string() + ".update-XXXXXX")).string();
    const int out = ::mkostemp(tmp_name.data(), O_CLOEXEC);
    if (out < 0) return fail("install failed: cannot write in " + folder.string() + ": " + errno_text(errno));
    std::error_code ec;
    // For failures while `out` is still open: closes it and removes the temporary file, leaving
    // the installed program as it was.
    const auto drop = [&](std::string why) {
      ::close(out);
      std::filesystem::remove(tmp_name, ec);
      return Status(fail("install failed: " + std::move(why)));
    };
    const int in = ::open(u.verified->c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return drop("the downloaded package is gone: " + errno_text(errno));
    PackageHasher hasher;
    char buf[1 << 16];
    ssize_t n = 0;
    while ((n = ::read(in, buf, sizeof buf)) > 0) {
      const std::string_view chunk(buf, static_cast<std::size_t>(n));
      hasher.update(chunk);
      if (!write_all(out, chunk)) {
        // Saved first, since close may change errno.
        const int err = errno;
        ::close(in);
        return drop("cannot write " + tmp_name + ": " + errno_text(err));
      }
    }
    const int read_err = n < 0 ? errno : 0;
    ::close(in);
    if (read_err) return drop("cannot read the downloaded package: " + errno_text(read_err));
    if (hasher.finish() != u.hash) return drop("the downloaded package changed after its signature was checked");
    // mkostemp creates the file with mode 0600. The mode is set and the bytes are flushed before
    // the rename, so the program's path does not come to name a file that cannot run or is only
    // partly on disk.
    if (::fchmod(out, 0755) != 0 || ::fsync(out) != 0)
      return drop("cannot flush " + tmp_name + ": " + errno_text(errno));
    ::close(out);
    // rename swaps the name in one step: the path leads to either the old program or the new one.
    // `out` is already closed here, so this failure cleans up by itself instead of through drop.
    if (::rename(tmp_name.c_str(), target.c_str()) != 0) {
      const int err = errno;
      std::filesystem::remove(tmp_name, ec);
      return fail("install failed: cannot replace " + target.string() + ": " + errno_text(err));
    }
    sync_folder(folder);
    std::filesystem::remove(*u.verified, ec);
    // The process plugin's restart runs the installed file.
    set_restart_executable(target);
    return {};
  }

  // Removes an update and its verified package; an unknown rid is ignored. The path is copied out
  // before the entry is erased, and the file is deleted after the lock is released.
  void forget(std::uint64_t rid) {
    std::optional<std::filesystem::path> file;
    {
      std::lock_guard lock(mu);
      const auto it = updates.find(rid);
      if (it == updates.end()) return;
      file = it->second.verified;
      updates.erase(it);
    }
    std::error_code ec;
    if (file) std::filesystem::remove(*file, ec);
  }
};

UpdaterPlugin::UpdaterPlugin(UpdaterOptions options, PluginHost& host)
    : impl_(std::make_shared<Impl>(std::move(options), host)) {
  // Started last, when everything the loop uses exists. The raw pointer stays valid because the
  // destructor joins the thread before impl_ is let go.
  impl_->worker = std::thread([impl = impl_.get()] { impl->work(); });
}

UpdaterPlugin::~UpdaterPlugin() {
  {
    // The flag is set under the queue's lock. Otherwise the worker could find it unset, miss the
    // notification and then sleep, and join would never return.
    std::lock_guard lock(impl_->queue_mu);
    impl_->stopping = true;
  }
  impl_->queue_cv.notify_all();
  impl_->worker.join();
}

void UpdaterPlugin::window_destroyed(std::string_view owner) {
  // The rids are collected first because forget takes `mu` itself and erases from the map, which
  // would deadlock and disturb the loop.
  std::vector<std::uint64_t> rids;
  {
    std::lock_guard lock(impl_->mu);
    for (const auto& [rid, u] : impl_->updates)
      if (u.owner == owner && !u.busy) rids.push_back(rid);
  }
  for (const auto rid : rids) impl_->forget(rid);
}

void UpdaterPlugin::call(std::string_view command, const json::Value& args, const std::string& owner,
                         shell::Reply& reply) {
  // std::function needs callables that can be copied, so the reply sits behind a shared pointer
  // and the copies of `answer` refer to the same one.
  auto pending = std::make_shared<shell::Reply>(std::move(reply));
  const auto answer = [pending](const Result<json::Value>& r) {
    if (r) return pending->ok(*r);
    pending->error(r.error());
  };
  if (command == "check") {
    impl_->post([impl = impl_.get(), owner, answer] { answer(impl->check(owner)); });
    return;
  }
  if (command != "close" && command != "download" && command != "install")
    return answer(fail("updater." + std::string(command) + ": not available in this build"));
  const auto rid_it = args.find("rid");
  // JSON 3 is accepted; -1, 1.5 and "3" are refused, as they are not unsigned integers.
  if (rid_it == args.end() || !rid_it->is_number_unsigned())
    return answer(fail("invalid args `rid` for command `" + std::string(command) + "`: expected a whole number"));
  const auto rid = rid_it->get<std::uint64_t>();
  if (command == "close") {
    impl_->forget(rid);
    return answer(json::Value(nullptr));
  }
  std::string event;
  if (command == "download") {
    auto e = text_arg(args, "event", command);
    if (!e || e->empty()) return answer(fail("invalid args `event` for command `download`: expected a non-empty text"));
    event = *e;
  }
  std::string why;
  // Claimed on the calling thread, before the job is queued, so a second download or install is
  // refused at once instead of waiting behind the first.
  auto update = impl_->claim(rid, owner, why);
  if (!update) return answer(fail(std::string(command) + ": " + why));
  // The command is copied into a string because the job may run after this call has returned and
  // its view has ended.
  impl_->post([impl = impl_.get(), rid, u = std::move(*update), event, command = std::string(command), answer] {
    if (command == "download") {
      auto st = impl->download(rid, u, event);
      // A download that succeeded has already ended its claim; a failed one only has its busy mark
      // cleared, so the page can try again.
      if (!st) impl->release(rid, [](Update&) {});
      return answer(st ? Result<json::Value>(json::Value(nullptr)) : Result<json::Value>(fail(st.error())));
    }
    auto st = impl->install(u);
    // After a successful install the package file is gone, so `verified` is cleared and another
    // install needs a new download. After a failure it is kept, and the install can be tried
    // again.
    impl->release(rid, [&](Update& kept) {
      if (st) kept.verified.reset();
    });
    answer(st ? Result<json::Value>(json::Value(nullptr)) : Result<json::Value>(fail(st.error())));
  });
}

}  // namespace zr::plugins
