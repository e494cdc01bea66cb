// Request targets: segments and parameters decoded, hostile ones refused whole.
#include "web/request_target.h"

#include <gtest/gtest.h>

namespace orv::web {
namespace {

TEST(RequestTarget, SegmentsAndDecodedParameters) {
    // In the query %5C decodes to a backslash and + to a space; "x=" and a bare "y" both count as
    // present parameters.
    const auto t = read_request_target("/api/devices/d1/files?path=%5CWindows%5Ca+b&x=&y");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->segments, (std::vector<std::string>{"api", "devices", "d1", "files"}));
    EXPECT_EQ(t->param("path"), "\\Windows\\a b");
    EXPECT_EQ(t->param("x"), "");
    EXPECT_TRUE(t->params.count("y"));
    EXPECT_EQ(read_request_target("/")->segments.size(), 0u);
    // Empty segments between repeated slashes are dropped.
    EXPECT_EQ(read_request_target("//api//me")->segments, (std::vector<std::string>{"api", "me"}));
}

TEST(RequestTarget, HostileTargetsAreRefused) {
    std::string many = "/";
    // The <= makes kMaxSegments + 1 segments, one over the limit; the parameters below go one over
    // in the same way.
    for (size_t i = 0; i <= kMaxSegments; ++i)
        many += "s/";
    std::string params = "/?";
    for (size_t i = 0; i <= kMaxParams; ++i)
        params += "p" + std::to_string(i) + "=1&";
    // The %2e%2e and %2F cases show that a segment is judged after decoding.
    const std::string cases[] = {
        "",
        "api",
        "/../etc",
        "/a/%2e%2e/b",
        "/a/%2F",
        "/a%00",
        "/?p=%00",
        "/?p=%4",
        "/?p=%",
        "/?p=%zz",
        "/" + std::string(kMaxTarget, 'a'),
        many,
        params,
    };
    for (const std::string& c : cases)
        EXPECT_FALSE(read_request_target(c)) << c.substr(0, 60);
    // The slash plus kMaxTarget - 1 letters is exactly kMaxTarget long, which is still accepted;
    // the case above was one longer.
    EXPECT_TRUE(read_request_target("/" + std::string(kMaxTarget - 1, 'a')));
}

} // namespace
} // namespace orv::web
