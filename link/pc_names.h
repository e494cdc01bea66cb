// Whether a name that came over the link (a device's folder listing, a scenario name) may name a
// file or folder on the PC, and whether a PC path built from such names stays inside the folder
// the user chose.
//
// A device is outside input: its listing can hold "..\..\x", "C:x", "NUL.txt" or "name." and
// joined onto a PC folder those would reach outside it, open a device, or replace another file
// (Windows drops trailing dots and blanks). Names are the link's ANSI bytes, checked as bytes:
// every byte of a separator or a forbidden character refuses the name, even where a double-byte
// code page would read it as the second half of a character, because the PC and the device need
// not share a code page. The superscript digits of the reserved names (COM1 written with U+00B9,
// U+00B2, U+00B3) are recognised both as their single ANSI bytes 0xB9, 0xB2, 0xB3 and as their
// UTF-8 forms, so the check holds whichever of those code pages the PC uses.
// Pure functions; any thread may call them.
#pragma once

#include <string_view>

namespace orv::link {

enum class PcNameProblem {
    none,
    empty,
    dot_name,             // "." or ".."
    separator,            // \ / or : (folders, drives, streams)
    forbidden_character,  // * ? " < > | or a control character
    ends_in_dot_or_blank, // the PC would drop them and name another file
    device_name,          // CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-9, LPT0-9 (any extension)
};

// Why `name` cannot be one component of a PC path; none when it can.
PcNameProblem pc_name_problem(std::string_view name);

// A reserved device name whatever its extension and letter case; blanks before the extension
// are ignored, as Windows ignores them ("aux .log" opens AUX).
bool is_reserved_device_name(std::string_view name);

// Whether `path` is `folder` followed by one or more components, each a name that passes
// pc_name_problem: a file or folder strictly inside `folder`. `folder` is a PC folder as the
// panes hold it ("C:\" for a drive root, otherwise without a trailing backslash); an empty folder
// holds nothing.
bool pc_path_within(std::string_view folder, std::string_view path);

} // namespace orv::link
