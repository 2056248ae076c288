#include "app/foundation/values/imageURL.h"
#include "platform/log/Log.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <memory>
#include <string>

namespace {

TEST(imageURLTest, ReplacesTheWidthComponent) {
    struct Case {
        const char* path;
        int width;
        const char* expected;
    };
    const Case cases[] = {
        {"/files/thumb/150/a.jpg", 300, "/files/thumb/300/a.jpg"},
        {"files/150/a.jpg", 300, "/files/300/a.jpg"},
        {"//x//150/a.jpg", 300, "/x/300/a.jpg"},
        {"/files/thumb/150/a.jpg/", 300, "/files/thumb/150/300"},  // a trailing "/" counts as an empty last part
        {"150/", 300, "/300"},
        {"/a.jpg", 300, "/300/a.jpg"},
        {"/", 300, "/300"},
        {"/files/thumb/150/a b.jpg", 1024, "/files/thumb/1024/a b.jpg"},
        {"/files/thumb/150/a.jpg", 0, "/files/thumb/0/a.jpg"},
        {"/files/thumb/150/a.jpg", -1, "/files/thumb/-1/a.jpg"},
        {"abc", 300, ""},
        {"", 300, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " @ " + std::to_string(c.width));
        EXPECT_EQ(imageURL::getThumbnailURLForWidth(QString::fromUtf8(c.path), c.width).toStdString(), c.expected);
    }
}

// A cover kept on another server is named by its whole address: scheme, host, port and query stay as they are,
// and only its path gets the width, as a server path would.
TEST(imageURLTest, AnAbsoluteAddressStaysAbsolute) {
    struct Case {
        const char* address;
        int width;
        const char* expected;
    };
    const Case cases[] = {
        {"https://cdn.example.com/covers/150/a.jpg", 300, "https://cdn.example.com/covers/300/a.jpg"},
        {"http://127.0.0.1:8081/covers/200/501.png", 80, "http://127.0.0.1:8081/covers/80/501.png"},
        {"http://[::1]:8081/covers/200/501.png", 50, "http://[::1]:8081/covers/50/501.png"},
        {"https://cdn.example.com/covers/150/a.jpg?v=2&s=x/y", 300,
         "https://cdn.example.com/covers/300/a.jpg?v=2&s=x/y"},
        {"https://cdn.example.com//covers//150/a.jpg", 300, "https://cdn.example.com/covers/300/a.jpg"},
        {"https://cdn.example.com/covers/150/a%20b.jpg", 300, "https://cdn.example.com/covers/300/a%20b.jpg"},
        {"https://cdn.example.com/a.jpg", 300, "https://cdn.example.com/300/a.jpg"},
        // No path to put a width in.
        {"https://cdn.example.com", 300, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " @ " + std::to_string(c.width));
        EXPECT_EQ(imageURL::getThumbnailURLForWidth(QString::fromUtf8(c.address), c.width).toStdString(), c.expected);
    }
}

// The log has no sinks until start-up installs them, so a capturing sink is the only one while it runs.
class imageURLLogTest : public ::testing::Test {
protected:
    void SetUp() override { logging::setSinks({m_captured}); }
    void TearDown() override { logging::setSinks({}); }

    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> m_captured =
        std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(8);
};

TEST_F(imageURLLogTest, LogsAnErrorOnlyForAPathWithoutSlash) {
    EXPECT_EQ(imageURL::getThumbnailURLForWidth(QStringLiteral("/files/thumb/150/a.jpg"), 300),
              "/files/thumb/300/a.jpg");
    logging::flush();
    EXPECT_TRUE(m_captured->last_raw().empty());

    EXPECT_EQ(imageURL::getThumbnailURLForWidth(QStringLiteral("abc"), 300), "");
    logging::flush();
    const auto lines = m_captured->last_raw();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, spdlog::level::err);
    EXPECT_EQ(std::string(lines[0].payload.data(), lines[0].payload.size()), "FileParts count < 2");
}

}  // namespace
