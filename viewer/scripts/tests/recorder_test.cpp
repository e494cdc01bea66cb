// The recording table and the text the writer saves.
#include "viewer/scripts/recorder.h"

#include "client/script_format.h"
#include "link/commands.h"

#include <gtest/gtest.h>

namespace orv::scripts {
namespace {

using client::parse_script;
using client::Script;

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

TEST(RecordingWriter, SleepLinesGiveEachEventTheTimeSinceThePreviousOne) {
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
                                       "SLEEP,0\r\n"
                                       "KEYDOWN,13\r\n"
                                       "SLEEP,1\r\n"
                                       "KEYUP,13\r\n"
                                       "SLEEP,0\r\n"
                                       "RDOUBLECLICK,65535,0\r\n");
    EXPECT_EQ(write_recording({}), "");
}

TEST(RecordingWriter, ReadsBackAsTheSameEventsWithThePausesBetweenThem) {
    const std::vector<RecordedEvent> events = {
        {InputEvent::mouse(link::kMouseDown, 10, 20), 40},
        {InputEvent::mouse(link::kMouseMove, 11, 21), 40},
        {InputEvent::mouse(link::kMouseUp, 12, 22), 1040},
        {InputEvent::key(link::kKeyDown, 0x41), 1100},
        {InputEvent::key(link::kKeyUp, 0x41), 1100},
        {InputEvent::mouse(link::kDoubleClick, 300, 400), 71100},
    };
    const Script back = parse_script(write_recording(events));
    ASSERT_EQ(back.events.size(), events.size());
    EXPECT_TRUE(back.problems.empty());
    // Each event waits what passed since the one before it, events of one tick none.
    const uint32_t pauses[] = {0, 0, 1000, 60, 0, 70000};
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(back.events[i].code, events[i].event.code) << i;
        EXPECT_EQ(back.events[i].data[0], events[i].event.data[0]) << i;
        if (!link::is_key_code(events[i].event.code)) {
            EXPECT_EQ(back.events[i].data, events[i].event.data) << i;
        }
        EXPECT_EQ(back.events[i].pause_ms, pauses[i]) << i;
    }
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
