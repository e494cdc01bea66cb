// Owner-only files: what open_private makes passes owner_only, a file others may read does not
// until open_private takes it back, and a missing file is refused.
#include "web/private_file.h"
#include "web/tests/open_to_others.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace orv::web {
namespace {

namespace fs = std::filesystem;

class PrivateFile : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("orv_private_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string path(const char* name) const { return (dir_ / name).string(); }

    static bool append(const std::string& p, const char* text) {
        std::FILE* f = open_private(p, "ab");
        if (!f) return false;
        std::fputs(text, f);
        return std::fclose(f) == 0;
    }
    static std::string read(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dir_;
};

TEST_F(PrivateFile, MadeOwnerOnlyAndKeptSoWhenAppended) {
    const std::string p = path("users");
    ASSERT_TRUE(append(p, "one\n"));
    std::string why;
    EXPECT_TRUE(owner_only(p, why)) << why;
    ASSERT_TRUE(append(p, "two\n"));
    EXPECT_TRUE(owner_only(p, why)) << why;
    EXPECT_EQ(read(p), "one\ntwo\n");
}

TEST_F(PrivateFile, AFileOthersMayReadIsRefusedUntilTakenBack) {
    const std::string p = path("devices.json");
    { std::ofstream(p) << "{}"; }
    ASSERT_TRUE(open_to_others(p));
    std::string why;
    EXPECT_FALSE(owner_only(p, why));
    EXPECT_NE(why.find(p), std::string::npos) << why;
    ASSERT_TRUE(append(p, "\n"));
#ifndef _WIN32
    // Wine keeps no access list given to a file that exists already, so the taking back is
    // checked where the permission bits are the rule.
    why.clear();
    EXPECT_TRUE(owner_only(p, why)) << why;
#endif
}

TEST_F(PrivateFile, AMissingFileIsRefused) {
    std::string why;
    EXPECT_FALSE(owner_only(path("absent"), why));
    EXPECT_FALSE(why.empty());
}

} // namespace
} // namespace orv::web
