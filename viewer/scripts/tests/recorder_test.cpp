// The recording table and the text the writer saves.
#include "viewer/scripts/recorder.h"

#include "link/commands.h"

#include <gtest/gtest.h>

namespace orv::scripts {
namespace {

using link::InputEvent;

TEST(RecordingTable, TimesCountFromTheStartAndTheTableStopsWhenFull) {
    RecordingTable t;
    t.start(0xFFFFFF00u); // the tick count wraps during the recording
    ASSERT_TRUE(t.record(InputEvent::mouse(link::kMouseDown, 1, 2), 0xFFFFFF00u));
    ASSERT_TRUE(t.record(InputEvent::mouse(link::kMouseUp, 1, 2), 0x00000010u));
    EXPECT_EQ(t.events()[0].time_ms, 0u);
    EXPECT_EQ(t.events()[1].time_ms, 0x110u);

    for (size_t i = t.events().size(); i < kMaxRecordedEvents; ++i)
        ASSERT_TRUE(t.record(InputEvent::key(link::kKeyDown, 65), 0x20));
    EXPECT_FALSE(t.record(InputEvent::key(link::kKeyUp, 65), 0x20));
    EXPECT_EQ(t.events().size(), kMaxRecordedEvents);

    t.start(5);
    EXPECT_TRUE(t.events().empty());
    EXPECT_EQ(t.start_time(), 5u);
}

TEST(RecordingWriter, SleepOnlyWhereTimePassedAndNeverFirst) {
    const std::vector<RecordedEvent> events = {
        {InputEvent::mouse(link::kMouseDown, 120, 45), 300}, // its own time is not written
        {InputEvent::mouse(link::kMouseUp, 120, 45), 300},
        {InputEvent::mouse(link::kMouseMove, 65535, 2), 550},
        {InputEvent::key(link::kKeyDown, 13), 550},
        {InputEvent::key(link::kKeyUp, 13), 551},
        {InputEvent::mouse(link::kRDoubleClick, -1, 0), 551},
    };
    EXPECT_EQ(write_recording(events), "MOUSEDOWN,120,45\r\n"
                                       "MOUSEUP,120,45\r\n"
                                       "SLEEP,250\r\n"
                                       "MOUSEMOVE,65535,2\r\n"
                                       "KEYDOWN,13\r\n"
                                       "SLEEP,1\r\n"
                                       "KEYUP,13\r\n"
                                       "RDOUBLECLICK,65535,0\r\n");
    EXPECT_EQ(write_recording({}), "");
}

TEST(RecordingWriter, FileNameGetsTxtOnlyWithoutADot) {
    struct Case {
        const char *chosen, *file;
    } cases[] = {
        {"test", "test.txt"},
        {"C:\\rec\\test", "C:\\rec\\test.txt"},
        {"C:\\rec\\test.log", "C:\\rec\\test.log"},
        {"C:\\rec.d\\test", "C:\\rec.d\\test.txt"},
        {"a.b", "a.b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(recording_file_name(c.chosen), c.file) << c.chosen;
}

} // namespace
} // namespace orv::scripts
