#pragma once
// INI ("profile") files with the semantics of the Windows profile functions,
// GetPrivateProfileStringA and WritePrivateProfileStringA: section and key
// names compared without regard to ASCII case, the first matching section and
// key win, values trimmed of blanks and of one pair of enclosing quotes, a
// file that opens with a UTF-16 byte-order mark read and written in UTF-16,
// and a write that keeps every other line of the file as it was.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/text.h"

namespace qp::profile {

// The largest file taken for a settings file. Far more than any the program
// writes (its cookie text is bounded), and small enough that reading one
// whole costs little; a larger file is neither read nor written.
inline constexpr std::uint64_t kMaxFileBytes = 4u << 20;

// The value of `key` in `section` of the file at `path`, or `defaultValue`
// when the file, the section or the key is missing (or the file can't be read
// as text, as WriteString below tells). Like a read into a buffer
// of `bufferSize` bytes, the result is cut to its first bufferSize - 1 bytes.
Text ReadString(const Text& section, const Text& key, const Text& defaultValue, const Path& path,
                std::size_t bufferSize);

// Writes "key=value" into `section`, replacing the key's line when the key is
// there, adding it at the end of the section otherwise, and creating the
// section and the file when they do not exist. With no value (std::nullopt)
// the key's line is removed instead.
//
// Windows: WritePrivateProfileStringA itself, so the file stays the one
// every Windows program reads. POSIX: the file is replaced all at once, so a
// failed write leaves the old file whole, every other line stays byte for
// byte, and a file the call creates is readable by its owner only, as it
// holds account data.
//
// false when the file can't be written, or is there but can't be read back
// as text (no regular file, no permission, NUL bytes without a byte-order
// mark), or when the section, key or value holds a line break (or the key an
// '='), which would spill into lines of their own and change other keys: such
// a write is refused and the file is left as it was.
bool WriteString(const Text& section, const Text& key, const std::optional<Text>& value,
                 const Path& path);

}  // namespace qp::profile
