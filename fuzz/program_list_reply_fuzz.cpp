// The reply to GETPROGRAMS: a count and that many 256-byte records. A list that decodes holds at
// most kMaxPrograms records and encodes and decodes again to the same records.
#include "link/records.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace {

using namespace orv::link;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<ProgramRecord> programs;
    if (!decode_program_list(std::span(data, size), programs)) return 0;
    check(programs.size() <= kMaxPrograms);
    std::vector<uint8_t> out(4 + programs.size() * kProgramRecordSize);
    check(encode_program_list(programs, out) == out.size() && out.size() <= size);
    std::vector<ProgramRecord> back;
    check(decode_program_list(out, back) && back.size() == programs.size());
    for (size_t i = 0; i < back.size(); ++i)
        check(back[i].process_id == programs[i].process_id &&
              back[i].window == programs[i].window && back[i].exe_name == programs[i].exe_name &&
              back[i].window_title == programs[i].window_title);
    return 0;
}
