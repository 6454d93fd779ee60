#include "framework/ondrela/configuration/persistor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "framework/ondrela/configuration/session_lock.h"
#include "tests/framework/ondrela/configuration/temp_home.h"
#include "tests/support/watched_thread.h"

namespace {

using configuration::DiskPersistor;
using testing_home::TempHome;

// A record whose file holds its text in quotes; anything else fails to decode.
struct TextRecord : configuration::DataInterface {
  // Load writes this value for a missing file, and a failed Load must leave it as it is.
  std::string text = "default";
  veyra::Result<std::string> Marshal() override { return "\"" + text + "\""; }
  veyra::Result<> Unmarshal(std::string_view bytes) override {
    // The size comes first: front and back need a non-empty view, and a lone quote mark would
    // otherwise pass as both ends. The text is assigned only after this test, so a failure changes
    // nothing.
    if (bytes.size() < 2 || bytes.front() != '"' || bytes.back() != '"') {
      return veyra::Fail("not a quoted text");
    }
    text = std::string(bytes.substr(1, bytes.size() - 2));
    return {};
  }
};

TEST(DiskPersistorTest, LoadOfMissingFileCreatesDirectoryAndFile) {
  TempHome home;
  std::string path = home.at("a/b/config.json");
  DiskPersistor persistor(path);
  EXPECT_FALSE(persistor.Exists());
  TextRecord record;
  // Load creates each missing level of the path, then stores the record's current value as the new
  // file.
  ASSERT_TRUE(persistor.Load(record).has_value());
  EXPECT_TRUE(persistor.Exists());
  EXPECT_EQ(TempHome::Read(path), "\"default\"");
  EXPECT_EQ(TempHome::Mode(home.at("a")), 0700);
  EXPECT_EQ(TempHome::Mode(home.at("a/b")), 0700);
  EXPECT_EQ(TempHome::Mode(path), 0600);
}

TEST(DiskPersistorTest, LoadReadsAnExistingFile) {
  TempHome home;
  std::string path = home.at("cfg/config.json");
  TempHome::Write(path, "\"stored\"");
  TextRecord record;
  ASSERT_TRUE(DiskPersistor(path).Load(record).has_value());
  EXPECT_EQ(record.text, "stored");
}

TEST(DiskPersistorTest, UndecodableFileIsReportedAndLeftUntouched) {
  TempHome home;
  std::string path = home.at("cfg/config.json");
  TempHome::Write(path, "{broken");
  TextRecord record;
  auto loaded = DiskPersistor(path).Load(record);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().message, path + ": not a quoted text");
  EXPECT_EQ(TempHome::Read(path), "{broken");
  EXPECT_EQ(record.text, "default");
}

TEST(DiskPersistorTest, DirectoryInPlaceOfTheFileIsReported) {
  TempHome home;
  std::string path = home.at("cfg/config.json");
  std::filesystem::create_directories(path);
  TextRecord record;
  auto loaded = DiskPersistor(path).Load(record);
  ASSERT_FALSE(loaded.has_value());
  // The error names the read, not the open, because a directory can be opened for reading and
  // fails only when bytes are asked for.
  EXPECT_EQ(loaded.error().message, "read " + path + ": is a directory");
}

TEST(DiskPersistorTest, PlainFileWhereTheDirectoryShouldBeFails) {
  TempHome home;
  TempHome::Write(home.at(".zorcloud"), "x");
  TextRecord record;
  auto loaded = DiskPersistor(home.at(".zorcloud/config.json")).Load(record);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().message, "mkdir " + home.at(".zorcloud") + ": not a directory");
  EXPECT_EQ(TempHome::Read(home.at(".zorcloud")), "x");
}

// Runs `check` where permission bits bind: in this process, or for the superuser in a child
// process that has dropped to an unprivileged user. Gives the check's result.
bool WithoutPrivileges(const std::function<bool()>& check) {
  if (::geteuid() != 0) return check();
  pid_t child = ::fork();
  // The child is a copy of the whole test process. It leaves through _exit so that it neither runs
  // the test's destructors nor goes on with the remaining tests. Expectations that fail in the
  // child would not reach the parent, hence a check that returns a bool.
  if (child == 0) {
    // The group has to change first, since a process that has given up user 0 may no longer change
    // it. A failed drop exits with 2, so the check never runs with superuser rights by accident.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child killed by a signal, a failed check (1) and a failed drop (2) all give false.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(DiskPersistorTest, UnreadableFileIsPermissionErrorAndNotRewritten) {
  TempHome home;
  ::chmod(home.path().c_str(), 0755);
  std::string path = home.at("cfg/config.json");
  TempHome::Write(path, "\"secret\"");
  ::chmod(home.at("cfg").c_str(), 0777);
  ::chmod(path.c_str(), 0200);
  // The home is 0755 and cfg 0777 so that the unprivileged user can get as far as the file. Only
  // the file's own mode 0200, write without read, is left to stop Load.
  EXPECT_TRUE(WithoutPrivileges([&] {
    TextRecord record;
    auto loaded = DiskPersistor(path).Load(record);
    return !loaded && loaded.error().kind == veyra::ErrorKind::Permission &&
           loaded.error().message == "open " + path + ": permission denied" &&
           record.text == "default";
  }));
  ::chmod(path.c_str(), 0600);
  EXPECT_EQ(TempHome::Read(path), "\"secret\"");
}

// A file that holds secrets and that group or others can read is left readable by its owner
// only when it is written; another file keeps its bits.
TEST(DiskPersistorTest, AFileOfSecretsLosesGroupAndOtherBitsWhenWritten) {
  TempHome home;
  const std::string secrets = home.at("cfg/config.json"), plain = home.at("cfg/plain.json");
  for (const std::string& path : {secrets, plain}) {
    TempHome::Write(path, "\"old\"");
    ::chmod(path.c_str(), 0644);
  }
  TextRecord record;
  // The text has to differ from the stored one: a save of equal bytes writes nothing and would
  // leave the mode alone too.
  record.text = "new";
  ASSERT_TRUE(DiskPersistor(secrets, true).Save(record).has_value());
  ASSERT_TRUE(DiskPersistor(plain).Save(record).has_value());
  EXPECT_EQ(TempHome::Read(secrets), "\"new\"");
  EXPECT_EQ(TempHome::Mode(secrets), 0600);
  EXPECT_EQ(TempHome::Mode(plain), 0644);
}

TEST(DiskPersistorTest, ReadOnlyFileIsNotReplaced) {
  TempHome home;
  ::chmod(home.path().c_str(), 0755);
  std::string path = home.at("cfg/config.json");
  TempHome::Write(path, "\"old\"");
  ::chmod(home.at("cfg").c_str(), 0777);
  ::chmod(path.c_str(), 0444);
  // Because cfg is writable for everyone, putting a new file in place of the old one would succeed
  // in spite of mode 0444. Save therefore has to find out whether the file itself may be written.
  EXPECT_TRUE(WithoutPrivileges([&] {
    TextRecord record;
    record.text = "new";
    auto saved = DiskPersistor(path).Save(record);
    return !saved && saved.error().message == "open " + path + ": permission denied";
  }));
  EXPECT_EQ(TempHome::Read(path), "\"old\"");
}

TEST(DiskPersistorTest, SaveKeepsPermissionsOfAnExistingFile) {
  TempHome home;
  std::string path = home.at("cfg/config.json");
  TempHome::Write(path, "\"old\"");
  ::chmod(path.c_str(), 0640);
  TextRecord record;
  record.text = "new";
  ASSERT_TRUE(DiskPersistor(path).Save(record).has_value());
  EXPECT_EQ(TempHome::Read(path), "\"new\"");
  // A file that Load creates gets 0600, so 0640 here shows that the mode was taken over from the
  // old file.
  EXPECT_EQ(TempHome::Mode(path), 0640);
  // Nothing is left behind from writing aside.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.at("cfg")),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(DiskPersistorTest, SaveOfTheBytesTheFileHoldsLeavesItAlone) {
  TempHome home;
  std::string path = home.at("cfg/config.json");
  TempHome::Write(path, "\"same\"");
  ::chmod(path.c_str(), 0444);
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  TextRecord record;
  record.text = "same";
  // For an ordinary user, success on a 0444 file shows that equal bytes are noticed before write
  // access is needed.
  ASSERT_TRUE(DiskPersistor(path).Save(record).has_value());
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  // A replaced file would have another inode, and one rewritten in place another modification
  // time.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(TempHome::Mode(path), 0444);
  // One byte more is a change, written as any other.
  ::chmod(path.c_str(), 0600);
  record.text = "same!";
  ASSERT_TRUE(DiskPersistor(path).Save(record).has_value());
  EXPECT_EQ(TempHome::Read(path), "\"same!\"");
}

TEST(DiskPersistorTest, SaveFollowsASymbolicLink) {
  TempHome home;
  TempHome::Write(home.at("dotfiles/config.json"), "\"old\"");
  std::filesystem::create_directories(home.at("cfg"));
  std::filesystem::create_symlink(home.at("dotfiles/config.json"), home.at("cfg/config.json"));
  TextRecord record;
  record.text = "new";
  ASSERT_TRUE(DiskPersistor(home.at("cfg/config.json")).Save(record).has_value());
  // Replacing the path itself would turn the link into a plain file and leave the text in dotfiles
  // old, so Save has to work on the link's target.
  EXPECT_TRUE(std::filesystem::is_symlink(home.at("cfg/config.json")));
  EXPECT_EQ(TempHome::Read(home.at("dotfiles/config.json")), "\"new\"");
}

TEST(DiskPersistorTest, SaveIntoRemovedDirectoryFailsWithoutRecreatingIt) {
  TempHome home;
  std::string path = home.at("cfg/config.json");
  DiskPersistor persistor(path);
  TextRecord record;
  ASSERT_TRUE(persistor.Load(record).has_value());
  std::filesystem::remove_all(home.at("cfg"));
  // Save does not create directories as Load does. A directory removed after the load stays
  // removed, and the caller gets the error.
  auto saved = persistor.Save(record);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().message, "open " + path + ": no such file or directory");
  EXPECT_FALSE(std::filesystem::exists(home.at("cfg")));
}

TEST(DiskPersistorTest, FailedMarshalTouchesNoFile) {
  struct Broken : TextRecord {
    veyra::Result<std::string> Marshal() override { return veyra::Fail("cannot encode"); }
  };
  TempHome home;
  std::string path = home.at("config.json");
  TempHome::Write(path, "\"old\"");
  Broken record;
  auto saved = DiskPersistor(path).Save(record);
  ASSERT_FALSE(saved.has_value());
  // Marshal runs before the file is touched, and its message comes back without the path that Load
  // puts before a decoding error.
  EXPECT_EQ(saved.error().message, "cannot encode");
  EXPECT_EQ(TempHome::Read(path), "\"old\"");
}

}  // namespace

namespace {

TEST(SessionLockTest, OneHolderAtATimeWithABoundedWait) {
  TempHome home;
  const std::string host = home.at("cfg/config.json");
  auto first = configuration::LockSession(host, std::chrono::milliseconds(0));
  ASSERT_TRUE(first.has_value()) << first.error().message;
  EXPECT_EQ(TempHome::Mode(home.at("cfg")), 0700);
  EXPECT_EQ(TempHome::Mode(host + ".lock"), 0600);

  // A second holder (another open file, as another process has) waits, then gives up clearly.
  const auto started = std::chrono::steady_clock::now();
  auto second = configuration::LockSession(host, std::chrono::milliseconds(150));
  ASSERT_FALSE(second.has_value());
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(150));
  EXPECT_EQ(second.error().kind, ondrela::ErrorKind::Lock);
  EXPECT_EQ(second.error().message,
            "The session is locked by another zorcloud command: waited 150 ms for " + host +
                ".lock. Try again when it has finished.");

  // Released by the holder's end; the lock file stays for the next one.
  *first = configuration::SessionLock();
  auto third = configuration::LockSession(host, std::chrono::milliseconds(0));
  EXPECT_TRUE(third.has_value());
  EXPECT_EQ(TempHome::Mode(host + ".lock"), 0600);
  EXPECT_EQ(TempHome::Read(host + ".lock"), "");
}

// Root taking the lock in another user's configuration directory leaves a lock file that the
// user can still take afterwards.
TEST(SessionLockTest, ALockFileRootCreatesBelongsToTheDirectorysOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the superuser to create a file for another user";
  TempHome home;
  ::chmod(home.path().c_str(), 0755);
  const std::string dir = home.at("cfg");
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
  const std::string host = dir + "/config.json";
  { ASSERT_TRUE(configuration::LockSession(host, std::chrono::milliseconds(0)).has_value()); }
  struct stat st {};
  ASSERT_EQ(::stat((host + ".lock").c_str(), &st), 0);
  // This is the user that WithoutPrivileges drops to. A lock file with mode 0600 that belonged to
  // root could not be opened by that user below.
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_TRUE(WithoutPrivileges([&] {
    return configuration::LockSession(host, std::chrono::milliseconds(0)).has_value();
  }));
}

// Only a lock file root itself created is given to the directory's owner; an existing one keeps
// its owner, whatever it looks like: a user who made the name a hard link to a file of root's
// (and may rename another file over it between any check and the change of owner) does not get
// that file.
TEST(SessionLockTest, RootGivesAwayOnlyALockFileItCreated) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the superuser to give a file to another user";
  TempHome home;
  const std::string dir = home.at("cfg");
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
  const std::string host = dir + "/config.json";
  const std::string lockFile = host + ".lock";
  const std::string roots = home.at("roots-file");
  struct Case {
    const char* name;
    bool hardLink;         // the lock name is a second name of `roots`
    const char* contents;  // of a lock file of its own
    unsigned owner;        // the lock file's owner afterwards
  } cases[] = {
      {"a hard link to root's file", true, "", 0},
      {"an empty root-owned lock file with one name", false, "", 0},
      {"a root-owned file with contents", false, "secret", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(lockFile);
    std::filesystem::remove(roots);
    TempHome::Write(roots, "");
    if (c.hardLink) {
      ASSERT_EQ(::link(roots.c_str(), lockFile.c_str()), 0);
    } else {
      TempHome::Write(lockFile, c.contents);
    }
    ASSERT_EQ(::chown(lockFile.c_str(), 0, 0), 0);
    { ASSERT_TRUE(configuration::LockSession(host, std::chrono::milliseconds(0)).has_value()); }
    struct stat st {};
    ASSERT_EQ(::stat(lockFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.owner);
    EXPECT_EQ(st.st_gid, c.owner);
    ASSERT_EQ(::stat(roots.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.hardLink ? c.owner : 0u);
  }
}

// A link in place of the lock file is not followed: whoever can write the directory could
// otherwise make a command (root's, say) create or lock a file elsewhere.
TEST(SessionLockTest, ALinkInPlaceOfTheLockFileIsNotFollowed) {
  TempHome home;
  const std::string host = home.at("cfg/config.json");
  std::filesystem::create_directories(home.at("cfg"));
  TempHome::Write(home.at("existing"), "kept");
  // The missing target shows that nothing is created through the link, the existing one that its
  // content is left alone.
  for (const std::string& target : {home.at("missing"), home.at("existing")}) {
    SCOPED_TRACE(target);
    // Removes the link and not its target. It does nothing in the first round, but in the second
    // create_symlink would fail on a name that is still taken.
    std::filesystem::remove(host + ".lock");
    std::filesystem::create_symlink(target, host + ".lock");
    auto lock = configuration::LockSession(host, std::chrono::milliseconds(0));
    ASSERT_FALSE(lock.has_value());
    EXPECT_EQ(lock.error().kind, ondrela::ErrorKind::Lock);
    // This is the system's text for ELOOP, which an open that refuses links reports when the last
    // part of the path is one.
    EXPECT_EQ(lock.error().message,
              "cannot open the session lock " + host + ".lock: Too many levels of symbolic links");
    EXPECT_TRUE(std::filesystem::is_symlink(host + ".lock"));
  }
  EXPECT_FALSE(std::filesystem::exists(home.at("missing")));
  EXPECT_EQ(TempHome::Read(home.at("existing")), "kept");
}

TEST(SessionLockTest, AWaiterGetsTheLockWhenTheHolderLetsGo) {
  TempHome home;
  const std::string host = home.at("config.json");
  auto held = configuration::LockSession(host);
  ASSERT_TRUE(held.has_value());
  // Atomic because both threads use it at the same time. The plain variables below are written by
  // the waiter and read only after Join.
  std::atomic<bool> released{false};
  bool released_before_taken = false;
  veyra::Result<configuration::SessionLock> waited = veyra::Fail("not run");
  testsupport::WatchedThread waiter([&] {
    // The limit turns a lock that is never handed over into a failed test instead of one that
    // hangs.
    waited = configuration::LockSession(host, std::chrono::seconds(30));
    released_before_taken = released;
  });
  // A lock that never blocks lets the waiter through at once, without a pause.
  EXPECT_TRUE(waiter.WaitUntilAsleep()) << "the waiter did not wait for the holder";
  // Set before the lock is let go. The other way round, the waiter could take the lock and still
  // read false.
  released = true;
  *held = configuration::SessionLock();
  waiter.Join();
  ASSERT_TRUE(waited.has_value()) << waited.error().message;
  EXPECT_TRUE(released_before_taken);
}

}  // namespace
