// The code page stand-in on glibc's iconv, answering Windows code page numbers.

#include <errno.h>
#include <iconv.h>

#include <atomic>
#include <cstring>

#include "platform/codepage.h"
#include "platform/utf8_char.h"

namespace qp::codepage {
namespace {

// The process-wide code page that TextCodePage reads and ScopedTextCodePage swaps; relaxed
// ordering means it orders no other memory.
std::atomic<unsigned> text_code_page{kUtf8};

// Maps a Windows code page number to an iconv name; nullptr marks the page unsupported, which
// makes ToUtf16 and FromUtf16 return an empty result.
const char* IconvName(unsigned codePage) {
  switch (codePage) {
    case kUtf16Le:
      return "UTF-16LE";
    case kGbk:
      return "CP936";
    case kGb18030:
      return "GB18030";
    case kBig5:
      return "CP950";
    case kShiftJis:
      return "CP932";
    case kEucJp:
      return "EUC-JP";
    case kEucKr:
      return "CP949";
    case kLatin1:
      return "ISO-8859-1";
    case kUsAscii:
      return "ASCII";
    case kUtf8:
      return "UTF-8";
    case 1250:
      return "CP1250";
    case 1251:
      return "CP1251";
    case 1252:
      return "CP1252";
    case 1253:
      return "CP1253";
    case 1254:
      return "CP1254";
    case 1255:
      return "CP1255";
    case 1256:
      return "CP1256";
    case 1257:
      return "CP1257";
    case 1258:
      return "CP1258";
    default:
      return nullptr;
  }
}

// One iconv descriptor for the length of one conversion.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok())
      iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  // iconv_open reports failure as (iconv_t)-1, and the destructor must not close that value.
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts as much as it can; returns false at a sequence it can't convert
  // (EILSEQ) or one cut off at the end (EINVAL), with `in` left there.
  bool Step(const char*& in, size_t& inLeft, std::string& out) {
    char buffer[4096];
    while (inLeft > 0) {
      char* dst = buffer;
      size_t dstLeft = sizeof buffer;
      size_t rc = iconv(cd_, const_cast<char**>(&in), &inLeft, &dst, &dstLeft);
      out.append(buffer, dst - buffer);
      // E2BIG only means the 4096-byte buffer filled; its bytes were appended, so the loop drains
      // it and goes on, while any other error stops with `in` at the offending byte.
      if (rc == static_cast<size_t>(-1) && errno != E2BIG)
        return false;
    }
    return true;
  }

 private:
  iconv_t cd_;
};

// Writes one code unit low byte first to match the UTF-16LE stream, so U+FFFD appends FD then FF.
void AppendUnit(std::string& out, char16_t unit) {
  out.push_back(static_cast<char>(unit & 0xFF));
  out.push_back(static_cast<char>(unit >> 8));
}

}  // namespace

unsigned TextCodePage() {
  return text_code_page.load(std::memory_order_relaxed);
}

// Restores the saved page on destruction, so nested scopes unwind in reverse order.
ScopedTextCodePage::ScopedTextCodePage(unsigned codePage) : previous_(TextCodePage()) {
  text_code_page.store(codePage, std::memory_order_relaxed);
}

ScopedTextCodePage::~ScopedTextCodePage() {
  text_code_page.store(previous_, std::memory_order_relaxed);
}

bool IsSupported(unsigned codePage) {
  return IconvName(codePage) != nullptr;
}

std::u16string ToUtf16(std::string_view bytes, unsigned codePage) {
  const char* name = IconvName(codePage);
  if (!name)
    return {};
  Converter converter("UTF-16LE", name);
  if (!converter.ok())
    return {};
  std::string utf16le;
  const char* in = bytes.data();
  size_t inLeft = bytes.size();
  // Each failed Step leaves `in` at a byte it could not decode; skipping exactly that byte
  // guarantees progress, so GBK "a\x81" decodes to "a" then U+FFFD.
  while (!converter.Step(in, inLeft, utf16le)) {
    // Like MultiByteToWideChar: an invalid byte becomes U+FFFD and decoding
    // resumes after it.
    AppendUnit(utf16le, u'\uFFFD');
    ++in;
    --inLeft;
  }
  // Halving the byte count turns the UTF-16LE bytes back into code units, copied as they stand.
  std::u16string units(utf16le.size() / 2, u'\0');
  std::memcpy(units.data(), utf16le.data(), units.size() * 2);
  return units;
}

std::string FromUtf16(std::u16string_view units, unsigned codePage) {
  const char* name = IconvName(codePage);
  if (!name)
    return {};
  Converter converter(name, "UTF-16LE");
  if (!converter.ok())
    return {};
  std::string out;
  const char* in = reinterpret_cast<const char*>(units.data());
  size_t inLeft = units.size() * 2;
  while (!converter.Step(in, inLeft, out)) {
    // An unmappable character (or a lone surrogate) becomes '?'; a surrogate
    // pair is skipped whole, a lone one alone.
    out.push_back('?');
    // Two bytes is one code unit; a high surrogate followed by a low one is a single character and
    // is skipped whole. For example, in CP1252 the pair D83D DE00 gives one '?', while D800
    // followed by 0041 gives '?' then 'A'.
    size_t skip = 2;
    auto unitAt = [&](std::size_t at) {
      return static_cast<char16_t>(static_cast<unsigned char>(in[at]) |
                                   (static_cast<unsigned char>(in[at + 1]) << 8));
    };
    if (inLeft >= 4 && unitAt(0) >= 0xD800 && unitAt(0) <= 0xDBFF && unitAt(2) >= 0xDC00 &&
        unitAt(2) <= 0xDFFF)
      skip = 4;
    // Clamping keeps `in` from moving past the end of the input.
    if (inLeft < skip)
      skip = inLeft;
    in += skip;
    inLeft -= skip;
  }
  return out;
}

// Treats the lead bytes 0x81–0xFE in the listed double-byte pages, and two ranges in Shift-JIS, as
// two-byte characters; every other byte counts as one.
std::size_t CharSize(std::string_view text, std::size_t pos, unsigned codePage) {
  if (pos >= text.size())
    return 0;
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (codePage == kUtf8)
    return Utf8CharSize(text, pos);
  std::size_t size = 1;
  if (codePage == kGbk || codePage == kBig5 || codePage == kEucKr || codePage == kGb18030) {
    if (lead >= 0x81 && lead <= 0xFE)
      size = 2;
  } else if (codePage == kShiftJis) {
    if ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC))
      size = 2;
  }
  // A character cut off by the end counts only what remains: GBK "a\x81" at pos 1 wants 2 bytes
  // but gets 1.
  return pos + size <= text.size() ? size : text.size() - pos;
}

// The same page returns the bytes untouched, invalid ones included; otherwise the text goes
// through UTF-16, so an unsupported page on either side gives "".
std::string Convert(std::string_view bytes, unsigned fromCodePage, unsigned toCodePage) {
  if (fromCodePage == toCodePage)
    return std::string(bytes);
  return FromUtf16(ToUtf16(bytes, fromCodePage), toCodePage);
}

}  // namespace qp::codepage
