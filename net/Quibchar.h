// Character sets of the MIME layer: the charset enumeration, names and
// Windows code pages of charsets, and conversion of 8-bit byte strings from
// one charset to another.
//
// A conversion decodes the source into UTF-16 (big-endian) and encodes that
// into the target. Each step uses the C library's iconv when it knows both
// names, and otherwise the built-in code-page tables and the UTF-8 and UTF-7
// codecs. Characters above U+FFFF travel as surrogate pairs, so they survive
// every Unicode target.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Set.h"
#include "platform/Text.h"

namespace vrel {

enum TMimeChar : std::uint8_t {
    ISO_8859_1, ISO_8859_2, ISO_8859_3, ISO_8859_4, ISO_8859_5, ISO_8859_6, ISO_8859_7, ISO_8859_8,
    ISO_8859_9, ISO_8859_10, ISO_8859_13, ISO_8859_14, ISO_8859_15, CP1250, CP1251, CP1252, CP1253,
    CP1254, CP1255, CP1256, CP1257, CP1258, KOI8_R, CP895, CP852, UCS_2, UCS_4, UTF_8, UTF_7, UTF_7mod,
    UCS_2LE, UCS_4LE, UTF_16, UTF_16LE, UTF_32, UTF_32LE, C99, JAVA, ISO_8859_16, KOI8_U, KOI8_RU,
    CP862, CP866, MAC, MACCE, MACICE, MACCRO, MACRO, MACCYR, MACUK, MACGR, MACTU, MACHEB, MACAR, MACTH,
    ROMAN8, NEXTSTEP, ARMASCII, GEORGIAN_AC, GEORGIAN_PS, KOI8_T, MULELAO, CP1133, TIS620, CP874,
    VISCII, TCVN, ISO_IR_14, JIS_X0201, JIS_X0208, JIS_X0212, GB1988_80, GB2312_80, ISO_IR_165,
    ISO_IR_149, EUC_JP, SHIFT_JIS, CP932, ISO_2022_JP, ISO_2022_JP1, ISO_2022_JP2, GB2312, CP936,
    GB18030, ISO_2022_CN, ISO_2022_CNE, HZ, EUC_TW, BIG5, CP950, BIG5_HKSCS, EUC_KR, CP949, CP1361,
    ISO_2022_KR, CP737, CP775, CP853, CP855, CP857, CP858, CP860, CP861, CP863, CP864, CP865, CP869,
    CP1125
};
inline constexpr std::size_t kMimeCharCount = 108;

using TMimeSetChar = TSet<TMimeChar, kMimeCharCount>;

// ISO_8859_1 to ISO_8859_10, KOI8_R, KOI8_U, ISO_2022_JP, GB2312, EUC_TW, EUC_KR.
TMimeSetChar IdealCharsets();

// One entry of the charset name table: the charset and its names separated
// by spaces, canonical name first, all in upper case.
struct TCharsetNameEntry {
    TMimeChar Charset;
    const char* Names;
};
// The 113 entries, in lookup order.
const std::vector<TCharsetNameEntry>& CharsetNameTable();

// The characters (UTF-16 values) of bytes 128 to 255 of a single-byte
// charset; U+FFFD marks a byte the code page leaves unassigned. Charsets
// without a table of their own use the ISO_8859_1 table.
using TCodePageTable = std::array<char16_t, 128>;
const TCodePageTable& CodePageTable(TMimeChar charset);

// The bytes converted from one charset to the other; unchanged when the two
// are equal. Characters the target lacks get a look-alike where iconv knows
// one, otherwise "_" on the built-in road. Byte-order marks of the source
// are dropped; none is written.
RawByteString TranscodeBytes(std::string_view value, TMimeChar fromCharset, TMimeChar toCharset);

// The charset of a name or alias (any case); ISO_8859_1 when unknown.
TMimeChar CharsetFromName(std::string_view name);
// The canonical name ("UTF-8", "WINDOWS-1252", ...).
std::string CharsetToName(TMimeChar charset);
// The charset of a Windows code-page number; CP1252 for numbers not listed.
TMimeChar CharsetOfCodePage(int codePage);
// The charset of the system's ANSI code page: UTF_8 on this platform.
TMimeChar SystemCharset();
// The first candidate (in enumeration order) into which the first 1,024
// bytes of `value` convert and back without loss; when none does, the one
// that kept the most; ISO_8859_1 for an empty set.
TMimeChar BestCharsetFor(std::string_view value, TMimeChar charset, const TMimeSetChar& candidates);
// The byte-order mark of UCS_2, UCS_4, UTF_8, UCS_2LE and UCS_4LE; empty for
// the others.
RawByteString CharsetSignature(TMimeChar charset);

}  // namespace vrel
