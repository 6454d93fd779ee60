/*
 * Turns the state into JSON and back, and keeps it in a file. Saving builds the whole document
 * from the state, writes it to a new file beside the old one and renames it into place. Loading
 * reads and parses the whole file and fills a separate State first, so a failed load leaves the
 * caller's state as it was. The writing and reading helpers must agree on each member name.
 * Nothing here takes the state's mutex, so callers must hold it once other threads can reach the
 * state.
 */
#include "emulator/state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "framework/common/base64.h"
#include "framework/common/timefmt/timefmt.h"

namespace emulator {
namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Unwraps a result into `target`, or returns its error from the enclosing function, which must
// itself return a veyra::Result. On an error `target` is not touched. The do-while makes the macro
// a single statement.
#define TRY_ASSIGN(target, expr)                           \
  do {                                                     \
    auto result_ = (expr);                                 \
    if (!result_) return std::unexpected(result_.error()); \
    target = std::move(*result_);                          \
  } while (0)

// Members of the saved file: absent ones read as empty, ones of another JSON type fail.
veyra::Result<std::string> Text(const Json& j, const char* name) {
  // find() on a JSON value that is not an object reports the member as absent, so without this
  // check a bare number in "versions" would read as an entry with empty members.
  if (!j.is_object()) return veyra::Fail("an entry is not a JSON object");
  auto it = j.find(name);
  if (it == j.end()) return std::string();
  if (!it->is_string()) return veyra::Fail(std::string("\"") + name + "\" is not a string");
  return it->get<std::string>();
}

// An absent time is not skipped: it reaches ParseTime as an empty text. Optional times must
// therefore be tested for with contains() first, as KeyFrom does for the expiration.
veyra::Result<Time> TimeField(const Json& j, const char* name) {
  auto text = Text(j, name);
  if (!text) return std::unexpected(text.error());
  return ParseTime(*text);
}

// Raw bytes are kept as base64 because JSON strings must be valid UTF-8, and the library's dump()
// throws on anything else.
veyra::Result<std::string> Bytes(const Json& j, const char* name) {
  auto text = Text(j, name);
  if (!text) return text;
  return b64::DecodeStd(*text);
}

OrderedJson VersionJson(const KeyVersion& v) {
  return {{"id", v.id},
          {"material", b64::EncodeStd(v.material)},
          {"creationDate", FormatTime(v.created)}};
}

OrderedJson KeyJson(const Key& k) {
  OrderedJson j = {{"id", k.id},
                   {"name", k.name},
                   {"description", k.description},
                   {"extractable", k.extractable},
                   {"imported", k.imported},
                   {"createdBy", k.created_by},
                   {"creationDate", FormatTime(k.created)},
                   {"lastUpdateDate", FormatTime(k.updated)}};
  // The expiration and the policy are written only when set; KeyFrom takes a missing member as
  // "none".
  if (k.expiration) j["expirationDate"] = FormatTime(*k.expiration);
  j["versions"] = OrderedJson::array();
  for (const auto& v : k.versions) j["versions"].push_back(VersionJson(v));
  if (k.policy) {
    j["policy"] = {{"interval_month", k.policy->interval_month},
                   {"createdBy", k.policy->created_by},
                   {"creationDate", FormatTime(k.policy->created)},
                   {"updatedBy", k.policy->updated_by},
                   {"lastUpdateDate", FormatTime(k.policy->updated)}};
  }
  return j;
}

// The remaining retrievals are saved along with the limit, so a restart does not give back those
// already used.
OrderedJson ImportTokenJson(const ImportToken& t) {
  return {{"id", t.id},
          {"creationDate", FormatTime(t.created)},
          {"expirationDate", FormatTime(t.expires)},
          {"maxAllowedRetrievals", t.max_retrievals},
          {"remainingRetrievals", t.remaining_retrievals},
          {"privateKey", t.private_pem},
          {"publicKey", t.public_pem},
          {"nonce", b64::EncodeStd(t.nonce)}};
}

veyra::Result<Key> KeyFrom(const Json& j) {
  Key k;
  TRY_ASSIGN(k.id, Text(j, "id"));
  TRY_ASSIGN(k.name, Text(j, "name"));
  TRY_ASSIGN(k.description, Text(j, "description"));
  // value() gives the default for an absent member but throws for one of another type;
  // StateFile::Load catches that and reports it.
  k.extractable = j.value("extractable", false);
  k.imported = j.value("imported", false);
  TRY_ASSIGN(k.created_by, Text(j, "createdBy"));
  TRY_ASSIGN(k.created, TimeField(j, "creationDate"));
  TRY_ASSIGN(k.updated, TimeField(j, "lastUpdateDate"));
  if (j.contains("expirationDate")) {
    Time t;
    TRY_ASSIGN(t, TimeField(j, "expirationDate"));
    k.expiration = t;
  }
  // Versions are read in the order in which KeyJson wrote them.
  for (const auto& v : j.value("versions", Json::array())) {
    KeyVersion version;
    TRY_ASSIGN(version.id, Text(v, "id"));
    TRY_ASSIGN(version.material, Bytes(v, "material"));
    TRY_ASSIGN(version.created, TimeField(v, "creationDate"));
    k.versions.push_back(std::move(version));
  }
  // Each loaded key has an ID and at least one version, so an entry without "versions" fails the
  // whole load.
  if (k.id.empty() || k.versions.empty()) return veyra::Fail("a key without ID or material");
  if (auto p = j.find("policy"); p != j.end()) {
    RotationPolicy policy;
    policy.interval_month = p->value("interval_month", 0);
    TRY_ASSIGN(policy.created_by, Text(*p, "createdBy"));
    TRY_ASSIGN(policy.updated_by, Text(*p, "updatedBy"));
    TRY_ASSIGN(policy.created, TimeField(*p, "creationDate"));
    TRY_ASSIGN(policy.updated, TimeField(*p, "lastUpdateDate"));
    k.policy = policy;
  }
  return k;
}

veyra::Result<ImportToken> ImportTokenFrom(const Json& j) {
  ImportToken t;
  TRY_ASSIGN(t.id, Text(j, "id"));
  TRY_ASSIGN(t.created, TimeField(j, "creationDate"));
  TRY_ASSIGN(t.expires, TimeField(j, "expirationDate"));
  t.max_retrievals = j.value("maxAllowedRetrievals", 0);
  t.remaining_retrievals = j.value("remainingRetrievals", 0);
  TRY_ASSIGN(t.private_pem, Text(j, "privateKey"));
  TRY_ASSIGN(t.public_pem, Text(j, "publicKey"));
  TRY_ASSIGN(t.nonce, Bytes(j, "nonce"));
  return t;
}

// Reads errno, so it must run before any call that may change it, such as the close() after a
// failed read.
std::string Errno(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

// The pointer leads into `keys`, so it is good only while the lock is held and no key is added or
// removed. Null when no key has the ID.
Key* Instance::Find(const std::string& id) {
  for (auto& k : keys) {
    if (k.id == id) return &k;
  }
  return nullptr;
}

OrderedJson State::ToJson() const {
  OrderedJson refresh = OrderedJson::object();
  for (const auto& [hash, expiry] : refresh_tokens) refresh[hash] = FormatTime(expiry);
  OrderedJson instances_json = OrderedJson::object();
  for (const auto& [id, instance] : instances) {
    OrderedJson keys_json = OrderedJson::array();
    for (const auto& k : instance.keys) keys_json.push_back(KeyJson(k));
    OrderedJson one = {{"keys", keys_json}};
    if (instance.import_token) one["importToken"] = ImportTokenJson(*instance.import_token);
    instances_json[id] = one;
  }
  return {{"signingKey", b64::EncodeStd(signing_key)},
          {"refreshTokens", refresh},
          {"instances", instances_json}};
}

// Replaces the whole state rather than merging into it. Absent top-level members read as empty.
veyra::Result<void> State::FromJson(const Json& json) {
  if (!json.is_object()) return veyra::Fail("the state is not a JSON object");
  State loaded;
  TRY_ASSIGN(loaded.signing_key, Bytes(json, "signingKey"));
  // A named copy, because items() only refers to its JSON value: called on a temporary, it would
  // leave the loop with a dangling reference.
  const Json refresh = json.value("refreshTokens", Json::object());
  for (const auto& [hash, expiry] : refresh.items()) {
    if (!expiry.is_string()) return veyra::Fail("a refresh token without expiry");
    Time t;
    TRY_ASSIGN(t, ParseTime(expiry.get<std::string>()));
    loaded.refresh_tokens[hash] = t;
  }
  const Json instances_json = json.value("instances", Json::object());
  for (const auto& [id, one] : instances_json.items()) {
    Instance instance;
    for (const auto& k : one.value("keys", Json::array())) {
      Key key;
      TRY_ASSIGN(key, KeyFrom(k));
      instance.keys.push_back(std::move(key));
    }
    if (auto t = one.find("importToken"); t != one.end()) {
      ImportToken token;
      TRY_ASSIGN(token, ImportTokenFrom(*t));
      instance.import_token = std::move(token);
    }
    loaded.instances[id] = std::move(instance);
  }
  // Reached only when everything was read. The members are moved one by one because the mutex
  // keeps a State from being moved as a whole; a new saved member needs its own line here.
  signing_key = std::move(loaded.signing_key);
  refresh_tokens = std::move(loaded.refresh_tokens);
  instances = std::move(loaded.instances);
  return {};
}

veyra::Result<void> StateFile::Load(State& state) const {
  int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return {};  // a first run starts empty
    return veyra::Fail(Errno("open", path_));
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The message is made before close(), which may overwrite errno.
      std::string failure = Errno("read", path_);
      ::close(fd);
      return veyra::Fail(failure);
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // With exceptions turned off, bad text gives a discarded value. An empty file counts as bad too,
  // so it stops the load, unlike a file that does not exist.
  Json json = Json::parse(text, nullptr, false);
  if (json.is_discarded()) return veyra::Fail("state file " + path_ + " is not valid JSON");
  try {
    auto loaded = state.FromJson(json);
    if (!loaded) return veyra::Fail("state file " + path_ + ": " + loaded.error().message);
  } catch (const Json::exception& e) {
    // A member of the wrong JSON type (the reader's only throwing path).
    return veyra::Fail("state file " + path_ + ": " + e.what());
  }
  return {};
}

// The target changes only in the final rename, so a failure or crash on the way leaves the earlier
// file whole. The new file is made in the same directory because rename() cannot cross file
// systems.
veyra::Result<void> StateFile::Save(const State& state) const {
  std::string text = state.ToJson().dump(2) + "\n";
  mode_t mode = 0600;
  struct stat st {};
  // The rename would replace the old file's permissions as well, so they are copied: a st_mode of
  // 0100640 gives 0640 once the file type bits are masked off. A first save uses 0600, as the file
  // holds key material.
  if (::stat(path_.c_str(), &st) == 0) mode = st.st_mode & 07777;
  std::string aside = path_ + ".XXXXXX";
  // mkstemp writes the name it chose over the X's, so `aside` names the real file from here on.
  int fd = ::mkstemp(aside.data());
  if (fd < 0) return veyra::Fail(Errno("create", aside));
  bool ok = ::fchmod(fd, mode) == 0;
  // write() may take only part of the text: of 100000 bytes a first call might take 65536, and the
  // next then starts there with 34464 left. A result of 0 counts as a failure, so the loop cannot
  // spin forever.
  for (std::size_t done = 0; ok && done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  // The data must be on disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  ok = ok && ::fsync(fd) == 0;
  std::string failure = ok ? std::string() : Errno("write", aside);
  // The file is closed even after a failure, but a close error is reported only when there was no
  // earlier one, so the first cause is kept.
  if (::close(fd) != 0 && ok) {
    ok = false;
    failure = Errno("close", aside);
  }
  if (ok && ::rename(aside.c_str(), path_.c_str()) != 0) {
    ok = false;
    failure = Errno("rename", aside);
  }
  if (!ok) {
    ::unlink(aside.c_str());
    return veyra::Fail(failure);
  }
  return {};
}

std::string FormatTime(Time t) {
  // Rounds down to milliseconds, also before 1970, so that the fraction is never negative: -1 ms
  // gives seconds -(1000 / 1000) = -1 and millis -1 + 1000 = 999. Anything finer is dropped, so a
  // time may come back from the file slightly earlier.
  auto ms = std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch()).count();
  auto seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
  auto millis = ms - seconds * 1000;
  return timefmt::FormatRFC3339Nano(
      timefmt::FromUnix(seconds, static_cast<std::int32_t>(millis * 1000000)));
}

veyra::Result<Time> ParseTime(const std::string& text) {
  auto parsed = timefmt::ParseRFC3339(text);
  if (!parsed) return std::unexpected(parsed.error());
  // The clock counts nanoseconds in 64 bits: about the years 1678 to 2262.
  constexpr std::int64_t kLimit = std::numeric_limits<Clock::rep>::max() / 1000000000 - 1;
  // With nanosecond ticks the limit is 9223372036 - 1 = 9223372035 seconds. The second taken off
  // leaves room for the fraction added below, which could otherwise overflow.
  if (parsed->unix > kLimit || parsed->unix < -kLimit)
    return veyra::Fail("time out of range: " + text);
  return Time(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(parsed->unix) +
                                                          std::chrono::nanoseconds(parsed->nanos)));
}

}  // namespace emulator
