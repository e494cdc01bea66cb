// A read-only view of an INI file's text with the lookup rules of the Windows profile functions,
// so that portable code and its tests see SKINS.INI exactly as the program's profile calls do.
//
// Rules kept: section and key names compare without regard to ASCII case and with surrounding
// blanks trimmed; the first section of a name and the first key of a name in it win; lines whose
// first non-blank character is ';' are comments; a value is the text after the first '=' with
// surrounding blanks trimmed and one pair of matching surrounding quotes removed; a string read
// into a buffer of n characters keeps at most n - 1 of them. Integers read as the profile integer
// call does: leading blanks, an optional sign, decimal digits (or 0x and hex digits) up to the
// first other character; a missing key gives the default, a value without digits 0.
//
// Thread: the object is immutable after construction; any thread may read it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orv::skins {

// Files larger than this are not read (the caller treats them as missing).
constexpr size_t kMaxIniBytes = 1u << 20;

// What the skin rules read from an INI file: the profile string and integer calls. The program
// reads SKINS.INI through the Windows profile functions; tests and portable code through IniText.
class IniSource {
  public:
    virtual ~IniSource() = default;
    // The value of `key` in `section` or `fallback`, cut to `capacity` - 1 characters.
    virtual std::string get_string(std::string_view section, std::string_view key,
                                   std::string_view fallback, size_t capacity) const = 0;
    // The value as a profile integer, `fallback` when the key is missing.
    virtual int get_int(std::string_view section, std::string_view key, int fallback) const = 0;
};

class IniText : public IniSource {
  public:
    IniText() = default;
    explicit IniText(std::string text) : text_(std::move(text)) {}

    // The raw value of `key` in `section`, or nothing when the section or key is absent.
    std::optional<std::string_view> find(std::string_view section, std::string_view key) const;

    // The profile string call: the value or `fallback`, cut to `capacity` - 1 characters
    // (capacity 0 gives an empty string).
    std::string get_string(std::string_view section, std::string_view key,
                           std::string_view fallback, size_t capacity) const override;

    // The profile integer call.
    int get_int(std::string_view section, std::string_view key, int fallback) const override;

  private:
    std::string text_;
};

// Reads a whole INI file (bounded by kMaxIniBytes); an empty text when it is missing or too large.
IniText read_ini_file(const std::string& path);

// Parses a profile integer from `value` (see above); exposed for tests.
int profile_int(std::string_view value);

} // namespace orv::skins
