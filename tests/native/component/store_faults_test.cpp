// A missing, locked, foreign, newer or damaged store fails with a code and is left untouched.
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "tests/native/component/engine_fixture.h"

namespace vardel::component {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), {});
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class StoreFaultsTest : public EngineTest {
 protected:
  // An account with `minutes` counted today in one session, and the engine closed; the session.
  int32_t ClosedStoreWithUsage(int32_t minutes) {
    const int32_t id = AddKidsPc();
    int32_t s = 0;
    EXPECT_EQ(engine->BeginSession(id, clock.LocalNow(), &s), kSOk);
    Pass(60 * minutes);
    EXPECT_EQ(engine->SetSessionMinutes(s, minutes), kSOk);
    engine.reset();
    return s;
  }
};

TEST_F(StoreFaultsTest, AMissingStoreFails) {
  Store store;
  EXPECT_EQ(store.Open(folder.path() + "/no-folder/policy.db", OpenMode::kCreateIfMissing),
            kEStoreMissing);
  EXPECT_EQ(store.Open(folder.path() + "/absent.db", OpenMode::kExisting), kEStoreMissing);
  Engine e(folder.path() + "/absent.db", OpenMode::kExisting, env);
  int32_t id = 5;
  EXPECT_EQ(e.FindAccount(u"KIDS-PC", &id), kEStoreMissing);
  EXPECT_EQ(id, 5);
}

TEST_F(StoreFaultsTest, TheFactoryOpensEnginesOrReportsWhy) {
  EngineFactory factory(StorePath(), env);
  std::unique_ptr<policy::PolicyComponent> component;
  ASSERT_EQ(factory.Create(&component), kSOk);
  int32_t id = 0;
  ASSERT_EQ(component->AddAccount(policy::DefaultAccountRecord(clock.LocalNow(), u"PC"), &id),
            kSOk);
  EngineFactory missing(folder.path() + "/absent.db", env, OpenMode::kExisting);
  std::unique_ptr<policy::PolicyComponent> none;
  EXPECT_EQ(missing.Create(&none), kEStoreMissing);
  EXPECT_EQ(none, nullptr);
}

TEST_F(StoreFaultsTest, DamagedForeignOrNewerStoresAreRefusedAndLeftAsTheyAre) {
  const std::string path = folder.path() + "/bad.db";
  const struct {
    const char* name;
    const char* sql;  // builds the file with SQLite; null writes garbage instead
    HResult expected;
  } cases[] = {
      {"garbage", nullptr, kEStoreCorrupt},
      {"foreign", "CREATE TABLE t(x); INSERT INTO t VALUES(1);", kEStoreCorrupt},
      {"newer", "CREATE TABLE t(x); PRAGMA user_version=7;", kEStoreVersion},
  };
  for (const auto& c : cases) {
    std::remove(path.c_str());
    if (c.sql) {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(db, c.sql, nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_close(db);
    } else {
      WriteAll(path, std::string(4096, 'x') + "not a database");
    }
    const std::string before = ReadAll(path);
    Engine e(path, OpenMode::kCreateIfMissing, env);
    EXPECT_EQ(e.Open(), c.expected) << c.name;
    int32_t id = 0;
    EXPECT_EQ(e.AddAccount(policy::DefaultAccountRecord(clock.LocalNow(), u"PC"), &id),
              c.expected)
        << c.name;
    EXPECT_TRUE(ReadAll(path) == before) << c.name;
  }
}

TEST_F(StoreFaultsTest, ACorruptedPageFailsTheCallNotTheProcess) {
  const int32_t id = AddKidsPc();
  for (int i = 0; i < 200; ++i) {
    int32_t s = 0;
    ASSERT_EQ(engine->BeginSession(id, clock.LocalNow(), &s), kSOk);
  }
  engine.reset();
  std::string bytes = ReadAll(StorePath());
  ASSERT_GT(bytes.size(), 8192u);
  for (size_t i = 4096 + 100; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xEE);
  WriteAll(StorePath(), bytes);
  Engine e(StorePath(), OpenMode::kExisting, env);
  policy::SessionRecord r;
  HResult hr = e.Open();
  if (Succeeded(hr)) hr = e.GetSessionInfo(150, &r);
  EXPECT_TRUE(Failed(hr));
  EXPECT_TRUE(ReadAll(StorePath()) == bytes);
}

TEST_F(StoreFaultsTest, AReadOnlyStoreAnswersAccessDeniedAndIsLeftAsItIs) {
  AddKidsPc();
  engine.reset();
  ASSERT_EQ(chmod(StorePath().c_str(), 0444), 0);
  ASSERT_EQ(chmod(folder.path().c_str(), 0777), 0);
  const std::string before = ReadAll(StorePath());
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Root writes read-only files anyway: the check runs as an ordinary user.
    if (geteuid() == 0 && setuid(65534) != 0) _exit(10);
    Engine e(StorePath(), OpenMode::kExisting, env);
    int32_t id = 0;
    const HResult opened = e.Open();
    const HResult added =
        Succeeded(opened) ? e.AddAccount(policy::DefaultAccountRecord(clock.LocalNow(), u"X"), &id)
                          : opened;
    _exit(Failed(added) ? (added == kEAccessDenied ? 0 : 11) : 12);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(ReadAll(StorePath()) == before);
}

TEST_F(StoreFaultsTest, ALockedStoreAnswersBusyAfterTheTimeout) {
  AddKidsPc();
  Store holder;
  ASSERT_EQ(holder.Open(StorePath(), OpenMode::kExisting), kSOk);
  ASSERT_EQ(holder.Begin(), kSOk);
  ASSERT_EQ(holder.Exec("UPDATE settings SET value = 1 WHERE key = 'week_layout'"), kSOk);
  Store waiter;
  ASSERT_EQ(waiter.Open(StorePath(), OpenMode::kExisting, 50), kSOk);
  EXPECT_EQ(waiter.Begin(), kEStoreBusy);
  // Readers go on reading what was committed.
  int32_t layout = -1;
  ASSERT_EQ(engine->GetWeekLayout(&layout), kSOk);
  EXPECT_EQ(layout, 0);
  holder.Rollback();
  EXPECT_EQ(waiter.Begin(), kSOk);
  waiter.Rollback();
}

TEST_F(StoreFaultsTest, ARefusedStoreLocationFailsTheCallsAndCreatesNothing) {
  const HResult refused = HResultFromWin32(Win32Error{681});  // ERROR_STOPPED_ON_SYMLINK
  EngineEnvironment checked = env;
  checked.checkStoreLocation = [&] { return refused; };
  Engine e(folder.path() + "/refused.db", OpenMode::kCreateIfMissing, checked);
  int32_t id = 0;
  EXPECT_EQ(e.AddAccount(policy::DefaultAccountRecord(clock.LocalNow(), u"PC"), &id), refused);
  EXPECT_EQ(access((folder.path() + "/refused.db").c_str(), F_OK), -1);
  checked.checkStoreLocation = [] { return kSOk; };
  Engine allowed(folder.path() + "/allowed.db", OpenMode::kCreateIfMissing, checked);
  EXPECT_EQ(allowed.AddAccount(policy::DefaultAccountRecord(clock.LocalNow(), u"PC"), &id), kSOk);
}

// A store being created or changed by another connection at the moment a fresh one opens it is
// busy, not damaged, and is left to its owner.
TEST_F(StoreFaultsTest, AStoreLockedAtFirstOpenAnswersBusyNotCorrupt) {
  const struct {
    const char* name;
    const char* sql;  // run by the other connection, which keeps its transaction open
  } cases[] = {
      {"being created in WAL mode", "PRAGMA journal_mode=WAL; BEGIN IMMEDIATE;"
                                    " CREATE TABLE t(x);"},
      {"exclusively locked", "BEGIN EXCLUSIVE; CREATE TABLE t(x);"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.path() + "/busy-" + std::to_string(&c - cases) + ".db";
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, c.sql, nullptr, nullptr, nullptr), SQLITE_OK);
    Store store;
    EXPECT_EQ(store.Open(path, OpenMode::kCreateIfMissing, 50), kEStoreBusy);
    EXPECT_FALSE(store.IsOpen());
    ASSERT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(holder);
  }
}

void RunSql(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &message), SQLITE_OK)
      << (message ? message : "") << " in " << sql;
  sqlite3_free(message);
  sqlite3_close(db);
}

// Files that are not (or no longer) a whole store: each is refused as damaged by every kind of
// opening, and no byte of it changes. Only a missing file is ever made into a store.
TEST_F(StoreFaultsTest, FilesThatAreNotAWholeStoreAreDamagedAndLeftAsTheyAre) {
  ClosedStoreWithUsage(5);
  const std::string good = ReadAll(StorePath());
  const std::string path = folder.path() + "/case.db";
  const std::string foreign = "PRAGMA journal_mode=DELETE; CREATE TABLE notes(x); PRAGMA user_version=";
  const std::string foreignOurs = foreign + std::to_string(kSchemaVersion);
  const std::string foreignOlder = foreign + std::to_string(kSchemaVersion - 1);
  const struct {
    const char* name;
    std::string bytes;  // the file before the SQL
    const char* sql;    // run on it with SQLite, or null
    HResult expected;
  } cases[] = {
      {"zero-length file", "", nullptr, kEStoreCorrupt},
      {"one-byte file", "S", nullptr, kEStoreCorrupt},
      {"negative version", good, "PRAGMA user_version=-1", kEStoreCorrupt},
      {"no version, no tables", good, "DROP TABLE settings; DROP TABLE accounts;"
          " DROP TABLE sessions; DROP TABLE usage; PRAGMA user_version=0", kEStoreCorrupt},
      {"another program's database with our version", "", foreignOurs.c_str(), kEStoreCorrupt},
      // Also where a read-only opening refuses our own stores of that version as older.
      {"another program's database with an older version", "", foreignOlder.c_str(),
          kEStoreCorrupt},
      {"dropped table", good, "DROP TABLE usage", kEStoreCorrupt},
      {"dropped column", good, "ALTER TABLE sessions DROP COLUMN reported", kEStoreCorrupt},
      {"dropped column of the newest version", good, "ALTER TABLE usage DROP COLUMN clock_change",
          kEStoreCorrupt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(path.c_str());
    std::remove((path + "-wal").c_str());
    std::remove((path + "-shm").c_str());
    WriteAll(path, c.bytes);
    if (c.sql) RunSql(path, c.sql);
    const std::string before = ReadAll(path);
    for (OpenMode mode : {OpenMode::kCreateIfMissing, OpenMode::kExisting, OpenMode::kReadOnly}) {
      Engine e(path, mode, env);
      int32_t found = 0;
      EXPECT_EQ(e.FindAccount(u"KIDS-PC", &found), c.expected) << static_cast<int>(mode);
    }
    EXPECT_TRUE(ReadAll(path) == before);
  }
}

// Damage that leaves SQLite's structures intact: a changed minute count in a day's usage
// row is found by its seal, not believed.
TEST_F(StoreFaultsTest, AChangedUsageValueIsDamageNotUsage) {
  const int32_t s = ClosedStoreWithUsage(10);
  const int32_t id = 1;
  RunSql(StorePath(), "UPDATE usage SET minutes = 2");
  engine = NewEngine();
  int32_t used = -1;
  EXPECT_EQ(engine->GetUsedMinutesToday(id, &used), kEStoreCorrupt);
  EXPECT_EQ(used, -1);
  Pass(60);
  EXPECT_EQ(engine->SetSessionMinutes(s, 11), kEStoreCorrupt);
  std::vector<std::pair<int64_t, int32_t>> days;
  EXPECT_EQ(engine->GetUsageByDay(id, &days), kEStoreCorrupt);
  std::vector<DayUsage> history;
  EXPECT_EQ(engine->GetUsageHistory(id, 7, &history), kEStoreCorrupt);
}

// Where a usage row's account id is typed in the file: the first serial type of the record
// in the row's cell (SQLite's file format; the table is an index b-tree, here one leaf page).
size_t UsageRowAccountType(const std::string& path, const std::string& bytes, int row) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  int64_t numbers[2] = {0, 0};
  const char* queries[] = {"SELECT rootpage FROM sqlite_schema WHERE name = 'usage'",
                           "PRAGMA page_size"};
  for (int i = 0; i < 2; ++i) {
    sqlite3_stmt* q = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, queries[i], -1, &q, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_step(q), SQLITE_ROW);
    numbers[i] = sqlite3_column_int64(q, 0);
    sqlite3_finalize(q);
  }
  sqlite3_close(db);
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t page = static_cast<size_t>(numbers[0] - 1) * static_cast<size_t>(numbers[1]);
  EXPECT_EQ(b[page], 0x0A);  // a leaf page of an index b-tree
  EXPECT_GT((b[page + 3] << 8) | b[page + 4], row);  // its cell count
  size_t at = page + ((b[page + 8 + 2 * row] << 8) | b[page + 9 + 2 * row]);
  while (b[at] & 0x80) ++at;  // the payload's size (a varint)
  ++at;
  return at + 1;  // after the record header's size (one byte for four columns)
}

// Damage that SQLite's page check (quick_check) lets through: one flipped bit in a usage row's
// key leaves the table out of key order. A search by account then stops at that row: `usage`
// listed 19 of 30 days, each listed row with its seal intact. The opening finds it instead.
TEST_F(StoreFaultsTest, AUsageRowOutOfKeyOrderIsDamage) {
  const int32_t id = AddKidsPc();
  for (int day = 0; day < 30; ++day) {
    int32_t s = 0;
    ASSERT_EQ(engine->BeginSession(id, clock.LocalNow(), &s), kSOk);
    Pass(3600);
    ASSERT_EQ(engine->SetSessionMinutes(s, 60), kSOk);
    ASSERT_EQ(engine->EndSession(s, clock.LocalNow()), kSOk);
    Pass(23 * 3600);
  }
  engine.reset();
  const std::string good = ReadAll(StorePath());
  const size_t type = UsageRowAccountType(StorePath(), good, 19);
  ASSERT_EQ(good[type], 9);  // the integer 1, stored without a value byte
  const struct {
    const char* name;
    char damaged;
  } cases[] = {
      {"an empty text, after every number: the search stops there", 13},
      {"the integer 0, before every other row", 8},
  };
  const std::string path = folder.path() + "/case.db";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = good;
    bytes[type] = c.damaged;
    for (OpenMode mode : {OpenMode::kExisting, OpenMode::kReadOnly}) {
      for (const char* extra : {"-wal", "-shm"}) std::remove((path + extra).c_str());
      WriteAll(path, bytes);
      Engine e(path, mode, env);
      std::vector<std::pair<int64_t, int32_t>> days;
      EXPECT_EQ(e.GetUsageByDay(id, &days), kEStoreCorrupt)
          << static_cast<int>(mode) << ": " << days.size() << " days listed";
      EXPECT_TRUE(ReadAll(path) == bytes);
    }
  }
}

// A store left by a process killed after its commits: the log beside it holds them. Damage in
// a frame of that log would make SQLite's recovery silently drop it and every later commit;
// it is found before the recovery runs. A log whose last frame was cut short is normal.
TEST_F(StoreFaultsTest, ADamagedLogFrameAfterAnUncleanStopIsDamageNotLostCommits) {
  const int32_t id = AddKidsPc();
  int32_t s = 0;
  ASSERT_EQ(engine->BeginSession(id, clock.LocalNow(), &s), kSOk);
  for (int32_t m = 1; m <= 30; ++m) {
    Pass(60);
    ASSERT_EQ(engine->SetSessionMinutes(s, m), kSOk);
  }
  // The engine stays open: the copies are what a kill would leave.
  const std::string db = ReadAll(StorePath());
  const std::string wal = ReadAll(StorePath() + "-wal");
  ASSERT_GT(wal.size(), 32u + 3 * (24 + 4096));
  const size_t frame = 24 + 4096;
  const struct {
    const char* name;
    size_t damageAt;   // a byte flipped there, or npos
    size_t cutTo;      // the log cut to this size, or npos
    HResult expected;
    int32_t used;      // minutes today when opened
  } cases[] = {
      {"intact", std::string::npos, std::string::npos, kSOk, 30},
      {"last frame cut short", std::string::npos, wal.size() - 100, kSOk, -1},
      {"a page inside the third frame", 32 + 2 * frame + 24 + 2000, std::string::npos,
       kEStoreCorrupt, 0},
      {"the third frame's header", 32 + 2 * frame + 4, std::string::npos, kEStoreCorrupt, 0},
      {"the log's header", 18, std::string::npos, kEStoreCorrupt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder copy;
    const std::string path = copy.path() + "/policy.db";
    std::string log = wal;
    if (c.damageAt != std::string::npos) log[c.damageAt] = static_cast<char>(log[c.damageAt] ^ 0x5A);
    if (c.cutTo != std::string::npos) log.resize(c.cutTo);
    WriteAll(path, db);
    WriteAll(path + "-wal", log);
    Engine e(path, OpenMode::kExisting, env);
    int32_t used = 0;
    const HResult hr = e.GetUsedMinutesToday(id, &used);
    EXPECT_EQ(hr, c.expected);
    if (c.used >= 0 && Succeeded(hr)) {
      EXPECT_EQ(used, c.used);
    }
    if (c.used < 0) {
      EXPECT_GE(used, 28);  // at most the cut commit is gone
    }
    if (Failed(c.expected)) {
      EXPECT_TRUE(ReadAll(path + "-wal") == log);
    }
  }
}

// The file is writable by users and read by the service as LocalSystem: every connection runs
// in defensive mode (the schema cannot be written directly), trusts nothing in the schema to
// call functions with side effects, and overwrites deleted content.
TEST_F(StoreFaultsTest, ConnectionsTrustNothingTheFileHolds) {
  for (OpenMode mode : {OpenMode::kExisting, OpenMode::kReadOnly}) {
    Store store;
    ASSERT_EQ(store.Open(StorePath(), mode), kSOk);
    const struct {
      const char* pragma;
      int64_t expected;
    } settings[] = {{"PRAGMA trusted_schema", 0}, {"PRAGMA secure_delete", 1}};
    for (const auto& setting : settings) {
      Statement q;
      ASSERT_EQ(store.Prepare(setting.pragma, &q), kSOk);
      ASSERT_EQ(q.Step(), kSOk);
      EXPECT_EQ(q.Int(0), setting.expected) << setting.pragma;
    }
    EXPECT_EQ(store.Exec("PRAGMA writable_schema=ON"), kSOk);
    EXPECT_TRUE(Failed(store.Exec("UPDATE sqlite_master SET sql = 'CREATE TABLE usage(x)'"
                                  " WHERE name = 'usage'")));
  }
  Store check;
  ASSERT_EQ(check.Open(StorePath(), OpenMode::kExisting), kSOk);
}

}  // namespace
}  // namespace vardel::component
