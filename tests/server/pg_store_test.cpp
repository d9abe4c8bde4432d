// Accounts in PostgreSQL answer as those in SQLite, keep what they answered done, and fail
// in time while the database is away or silent; the cluster's login book and room ledger
// arbitrate between nodes. Each test starts a PostgreSQL of its own.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "server/core/event_log.h"
#include "server/core/pg_account_store.h"
#include "server/core/pg_login_book.h"
#include "server/core/pg_pool.h"
#include "server/core/pg_room_ledger.h"
#include "server/core/server_config.h"
#include "server/core/sqlite_account_store.h"
#include "server/core/web_site.h"
#include "support_pg/pg_fixture.h"

namespace zorvid::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Far beyond every configured time-out: only a call that hangs meets it.
constexpr auto kGuard = 30s;

std::unique_ptr<ThrowawayPostgres> StartPostgres() {
    try {
        return std::make_unique<ThrowawayPostgres>();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "no PostgreSQL for the test: " << e.what();
        return nullptr;
    }
}

std::shared_ptr<PgAccountStore> PgAccounts(const std::string& uri,
                                           std::chrono::milliseconds timeout) {
    return std::make_shared<PgAccountStore>(std::make_shared<PgPool>(uri, timeout),
                                            crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN,
                                            32);
}

// Runs `call` on a thread of its own and answers whether it threw DbError; a call still
// running after kGuard fails the test instead of blocking it (its thread is left behind).
template <typename Call>
bool ThrowsDbErrorInTime(Call call) {
    std::packaged_task<bool()> task([call] {
        try {
            call();
        } catch (const DbError&) {
            return true;
        }
        return false;
    });
    auto threw = task.get_future();
    std::thread worker(std::move(task));
    if (threw.wait_for(kGuard) != std::future_status::ready) {
        worker.detach();
        ADD_FAILURE() << "a database call blocked for " << kGuard.count() << " s";
        return false;
    }
    worker.join();
    return threw.get();
}

enum class Backend { Sqlite, Postgres };

void PrintTo(Backend backend, std::ostream* os) {
    *os << (backend == Backend::Sqlite ? "SQLite" : "PostgreSQL");
}

class AccountBackendTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        if (GetParam() == Backend::Postgres) {
            pg_ = StartPostgres();
            ASSERT_TRUE(pg_);
            store_ = PgAccounts(pg_->Uri(), 5s);
        } else {
            file_ = fs::temp_directory_path() / ("kv-accounts-" + std::to_string(::getpid()));
            fs::remove(file_);
            store_ = std::make_shared<SqliteAccountStore>(
                file_.string(), crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN, 32);
        }
    }
    void TearDown() override {
        store_.reset();
        if (!file_.empty()) fs::remove(file_);
    }

    std::unique_ptr<ThrowawayPostgres> pg_;
    fs::path file_;
    std::shared_ptr<AccountStore> store_;
};

TEST_P(AccountBackendTest, AnswersLoginsRegistrationsAndChangesAlike) {
    AccountStore& s = *store_;
    EXPECT_EQ(s.Login("ann", "pw", false), LoginOutcome::Refused);
    EXPECT_EQ(s.Login("ann", "pw", true), LoginOutcome::Created);
    EXPECT_EQ(s.Login("ann", "pw", false), LoginOutcome::Accepted);
    EXPECT_EQ(s.Login("ann", "bad", true), LoginOutcome::Refused);
    EXPECT_EQ(s.Login(" ann", "pw", true), LoginOutcome::Refused);

    EXPECT_EQ(s.Register("ann", "x"), RegisterOutcome::NameTaken);
    EXPECT_EQ(s.Register("bob", ""), RegisterOutcome::BadPassword);
    EXPECT_EQ(s.Register("", "x"), RegisterOutcome::BadName);
    EXPECT_EQ(s.Register(std::string(33, 'b'), "x"), RegisterOutcome::BadName);
    EXPECT_EQ(s.Register("bob", "pw"), RegisterOutcome::Created);

    EXPECT_EQ(s.ChangePassword("bob", "wrong", "new"), PasswordChangeOutcome::Refused);
    EXPECT_EQ(s.ChangePassword("bob", "pw", ""), PasswordChangeOutcome::BadPassword);
    EXPECT_EQ(s.ChangePassword("nobody", "pw", "new"), PasswordChangeOutcome::Refused);
    EXPECT_EQ(s.ChangePassword("bob", "pw", "new"), PasswordChangeOutcome::Changed);
    EXPECT_EQ(s.Login("bob", "pw", false), LoginOutcome::Refused);
    EXPECT_EQ(s.Login("bob", "new", false), LoginOutcome::Accepted);

    // Names are bytes: no encoding and no case is read into them.
    const std::string latin1 = "J\xf6rg";
    EXPECT_EQ(s.Register(latin1, "pw"), RegisterOutcome::Created);
    EXPECT_EQ(s.Register("J\xc3\xb6rg", "pw"), RegisterOutcome::Created);
    EXPECT_EQ(s.Register("ANN", "pw"), RegisterOutcome::Created);
    EXPECT_EQ(s.Login(latin1, "pw", false), LoginOutcome::Accepted);
    EXPECT_FALSE(s.Exists("J\xf6rg\xf6"));

    // Two first logins of one name at once: one creates it, the other logs in with it.
    std::vector<LoginOutcome> outcomes(2);
    std::latch go(2);
    std::thread first([&] {
        go.arrive_and_wait();
        outcomes[0] = s.Login("cleo", "pw", true);
    });
    std::thread second([&] {
        go.arrive_and_wait();
        outcomes[1] = s.Login("cleo", "pw", true);
    });
    first.join();
    second.join();
    std::sort(outcomes.begin(), outcomes.end());
    EXPECT_EQ(outcomes, (std::vector{LoginOutcome::Accepted, LoginOutcome::Created}));
}

INSTANTIATE_TEST_SUITE_P(Backends, AccountBackendTest,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) {
                             return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
                         });

// An answered registration outlives a restart of PostgreSQL; while it is away, logins,
// registrations and the web site's forms fail within their time-out and change nothing;
// once it is back, everything works again without a restart of ours.
TEST(PgAccountStoreTest, KeepsWhatItAnsweredAndFailsInTimeWhileTheDatabaseIsAway) {
    const auto pg = StartPostgres();
    ASSERT_TRUE(pg);
    const auto store = PgAccounts(pg->Uri(), 2s);
    ASSERT_EQ(store->Register("ann", "pw"), RegisterOutcome::Created);

    // The pool's connection died with the server; its successor answers the first call.
    pg->Stop();
    pg->Start();
    EXPECT_EQ(store->Login("ann", "pw", false), LoginOutcome::Accepted);

    const fs::path site = fs::temp_directory_path() / ("kv-pg-site-" + std::to_string(::getpid()));
    fs::create_directories(site);
    std::ofstream(site / "index.html") << "<p>portal</p>";
    std::ostringstream logText;
    EventLog log(&logText);
    WebSite web(site.string(), *store, log);
    const int port = web.Start("127.0.0.1", 0);
    ASSERT_GT(port, 0);

    pg->Stop();
    EXPECT_TRUE(ThrowsDbErrorInTime([store] { store->Login("ann", "pw", false); }));
    EXPECT_TRUE(ThrowsDbErrorInTime([store] { store->Register("bob", "pw"); }));
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(kGuard.count());
    const auto registered = client.Post("/ch/user/", "name=bob&password=pw&password2=pw",
                                        "application/x-www-form-urlencoded");
    ASSERT_TRUE(registered);
    EXPECT_EQ(registered->status, 500);
    EXPECT_NE(registered->body.find("Nothing was changed."), std::string::npos);
    const auto changed = client.Post("/ch/query/index.asp", "name=ann&old=pw&new=pw2&new2=pw2",
                                     "application/x-www-form-urlencoded");
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->status, 500);
    EXPECT_NE(changed->body.find("Nothing was changed."), std::string::npos);

    pg->Start();
    EXPECT_EQ(store->Login("ann", "pw", false), LoginOutcome::Accepted);
    EXPECT_FALSE(store->Exists("bob"));
    EXPECT_EQ(store->Register("bob", "pw"), RegisterOutcome::Created);
    web.Stop();
    fs::remove_all(site);
}

// A server that takes the connection and never speaks is given up on, not waited for.
TEST(PgAccountStoreTest, ASilentServerFailsTheCallInTime) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 16), 0);  // the kernel completes the handshakes; no one answers
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const auto store = PgAccounts(
        "postgresql://nobody@127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/zorvi", 1s);
    EXPECT_TRUE(ThrowsDbErrorInTime([store] { store->Login("ann", "pw", true); }));
    ::close(fd);
}

// Nodes claiming rooms at once never share a name or a port; a full range says so; a
// released port is the next one given; homes move.
TEST(PgRoomLedgerTest, ClaimsNeverShareANameOrAPort) {
    const auto pg = StartPostgres();
    ASSERT_TRUE(pg);
    std::vector<std::unique_ptr<PgRoomLedger>> nodes;
    for (int i = 0; i < 4; ++i)
        nodes.push_back(std::make_unique<PgRoomLedger>(std::make_shared<PgPool>(pg->Uri(), 5s)));
    constexpr int kFirst = 7000, kLast = 7009;

    std::vector<PgRoomLedger::ClaimResult> lobby(2, {PgRoomLedger::Outcome::NoFreePort});
    {
        std::latch go(2);
        std::vector<std::thread> threads;
        for (int i = 0; i < 2; ++i) {
            threads.emplace_back([&, i] {
                go.arrive_and_wait();
                lobby[i] = nodes[i]->Claim("Lobby", kFirst, kLast, "n" + std::to_string(i));
            });
        }
        for (auto& t : threads) t.join();
    }
    std::multiset<PgRoomLedger::Outcome> lobbyOutcomes{lobby[0].outcome, lobby[1].outcome};
    EXPECT_EQ(lobbyOutcomes,
              (std::multiset{PgRoomLedger::Outcome::Claimed, PgRoomLedger::Outcome::NameTaken}));

    // Eight names at once from four nodes, into the nine ports left.
    std::vector<PgRoomLedger::ClaimResult> rooms(8, {PgRoomLedger::Outcome::NoFreePort});
    {
        std::latch go(8);
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&, i] {
                go.arrive_and_wait();
                rooms[i] = nodes[i % 4]->Claim("r" + std::to_string(i), kFirst, kLast, "n");
            });
        }
        for (auto& t : threads) t.join();
    }
    std::set<int> ports;
    for (const auto& c : lobby) {
        if (c.outcome == PgRoomLedger::Outcome::Claimed) ports.insert(c.port);
    }
    for (const auto& c : rooms) {
        EXPECT_EQ(c.outcome, PgRoomLedger::Outcome::Claimed);
        EXPECT_GE(c.port, kFirst);
        EXPECT_LE(c.port, kLast);
        ports.insert(c.port);
    }
    EXPECT_EQ(ports.size(), 9u);

    const auto last = nodes[0]->Claim("r8", kFirst, kLast, "n");
    EXPECT_EQ(last.outcome, PgRoomLedger::Outcome::Claimed);
    EXPECT_EQ(nodes[1]->Claim("r9", kFirst, kLast, "n").outcome, PgRoomLedger::Outcome::NoFreePort);
    EXPECT_FALSE(nodes[2]->Release("r3", "n9"));  // not its home: the row stays
    EXPECT_EQ(nodes[2]->HomeOf("r3"), "n");
    EXPECT_TRUE(nodes[2]->Release("r3", "n"));
    EXPECT_FALSE(nodes[2]->Release("r3", "n"));
    EXPECT_EQ(nodes[2]->HomeOf("r3"), std::nullopt);
    const auto reused = nodes[3]->Claim("r9", kFirst, kLast, "n");
    EXPECT_EQ(reused.outcome, PgRoomLedger::Outcome::Claimed);
    EXPECT_EQ(reused.port, rooms[3].port);

    EXPECT_TRUE(nodes[0]->SetHome("Lobby", "n7"));
    EXPECT_FALSE(nodes[0]->SetHome("Hall", "n7"));
    const auto all = nodes[1]->Rooms();
    ASSERT_EQ(all.size(), 10u);
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].port, kFirst + int(i));
    const auto lobbyRow =
        std::find_if(all.begin(), all.end(), [](const auto& r) { return r.name == "Lobby"; });
    ASSERT_NE(lobbyRow, all.end());
    EXPECT_EQ(lobbyRow->home, "n7");
    EXPECT_THROW(nodes[0]->Claim("x", 10, 9, "n"), std::invalid_argument);
}

// A login recorded on one node is seen by another; a second login from the same address
// refreshes its entry; old entries can be forgotten.
TEST(PgLoginBookTest, ALoginRecordedOnOneNodeIsSeenOnAnother) {
    const auto pg = StartPostgres();
    ASSERT_TRUE(pg);
    PgLoginBook here(std::make_shared<PgPool>(pg->Uri(), 5s));
    PgLoginBook there(std::make_shared<PgPool>(pg->Uri(), 5s));
    EXPECT_TRUE(there.RecentLogins(1min).empty());

    here.RecordLogin("ann", "10.0.0.1");
    here.RecordLogin("ann", "10.0.0.2");
    here.RecordLogin("ann", "10.0.0.1");
    here.RecordLogin("J\xf6rg", "10.0.0.3");
    auto seen = there.RecentLogins(1min);
    ASSERT_EQ(seen.size(), 3u);
    std::set<std::pair<std::string, std::string>> who;
    for (const auto& e : seen) {
        who.emplace(e.name, e.address);
        EXPECT_GE(e.age.count(), 0);
        EXPECT_LT(e.age, 1min);
    }
    EXPECT_EQ(who, (std::set<std::pair<std::string, std::string>>{
                       {"ann", "10.0.0.1"}, {"ann", "10.0.0.2"}, {"J\xf6rg", "10.0.0.3"}}));

    EXPECT_TRUE(there.RecentLogins(0ms).empty());
    EXPECT_EQ(there.Forget(1min), 0u);
    EXPECT_EQ(there.Forget(0ms), 3u);
    EXPECT_TRUE(here.RecentLogins(1min).empty());
}

// A PostgreSQL URI in the configuration is taken as it is, not as a path, and is logged
// without its password.
TEST(PgConfigTest, ADatabaseUriIsKeptAndLoggedWithoutItsPassword) {
    ServerConfig c;
    ApplyConfigText(R"({"db": "postgresql://zorvi:s3cret@db.example:5433/zorvi?sslmode=require",
                        "db-timeout": 2.5})",
                    "/etc/zorvid", c);
    EXPECT_EQ(c.dbPath, "postgresql://zorvi:s3cret@db.example:5433/zorvi?sslmode=require");
    EXPECT_EQ(c.dbTimeout, 2500ms);
    ApplyConfigText(R"({"db": "data/a.db"})", "/etc/zorvid", c);
    EXPECT_EQ(c.dbPath, "/etc/zorvid/data/a.db");
    c.dbTimeout = 0ms;
    EXPECT_THROW(ValidateConfig(c), ConfigError);

    EXPECT_EQ(RedactedUri("postgresql://zorvi:s3cret@db.example:5433/zorvi"),
              "postgresql://zorvi:***@db.example:5433/zorvi");
    EXPECT_EQ(RedactedUri("postgres://db.example/zorvi?user=z&password=s3cret&sslmode=require"),
              "postgres://db.example/zorvi?user=z&password=***&sslmode=require");
    EXPECT_EQ(RedactedUri("postgresql://zorvi@127.0.0.1:5432/zorvi"),
              "postgresql://zorvi@127.0.0.1:5432/zorvi");
}

}  // namespace
}  // namespace zorvid::test
