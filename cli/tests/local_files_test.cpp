// The small local files orv reads before it connects (password file, script): bounded reads.
#include "cli/local_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace orv::cli {
namespace {

namespace fs = std::filesystem;

TEST(SmallFiles, ReadUpToTheLimitAndNeverMoreThanOneByteBeyond) {
    const fs::path dir = fs::temp_directory_path() / "orv-small-files";
    fs::create_directories(dir);
    const size_t limit = 4096;
    struct Case {
        size_t size;
        bool read;
    };
    for (const Case c : {Case{0, true}, Case{limit, true}, Case{limit + 1, false},
                         Case{size_t(64) << 20, false}}) {
        const fs::path p = dir / ("f" + std::to_string(c.size));
        {
            std::ofstream out(p, std::ios::binary);
            out << std::string(c.size > limit + 1 ? 1 : c.size, 'x');
        }
        fs::resize_file(p, c.size); // a large file stays sparse
        std::string text;
        EXPECT_EQ(read_small_file(p.string(), limit, text), c.read) << c.size;
        EXPECT_LE(text.size(), limit + 1) << c.size;
    }
    // An endless source ends the read at the limit too.
    if (fs::exists("/dev/zero")) {
        std::string text;
        EXPECT_FALSE(read_small_file("/dev/zero", limit, text));
        EXPECT_EQ(text.size(), limit + 1);
    }
    std::string text;
    EXPECT_FALSE(read_small_file((dir / "missing").string(), limit, text));
    fs::remove_all(dir);
}

} // namespace
} // namespace orv::cli
