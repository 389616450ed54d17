// Code pages through the system's own conversions. The Text code page is the
// process's ANSI code page (GetACP): GBK on the systems the tool targets.

#include <windows.h>

#include <atomic>

#include "platform/codepage.h"
#include "platform/utf8_char.h"

namespace qp::codepage {
namespace {

// 0 until first asked, so the system is asked once and a test's choice wins.
std::atomic<unsigned> text_code_page{0};

// The system's number for a code page: its conversions know EUC-JP as 20932
// (51932 only through MLang).
unsigned SystemCodePage(unsigned codePage) {
  return codePage == kEucJp ? 20932 : codePage;
}

// UTF-16LE is no multi-byte code page to the system: its bytes are the
// units, and a cut-off last unit counts as a broken sequence.
std::u16string UnitsOf(std::string_view bytes) {
  std::u16string units = Utf16LeUnits(bytes);
  if (bytes.size() % 2)
    units.push_back(u'\uFFFD');
  return units;
}

// The system's conversions take int lengths; longer input is refused whole
// rather than cut.
bool FitsInt(std::size_t size) {
  return size <= static_cast<std::size_t>(INT_MAX);
}

}  // namespace

unsigned TextCodePage() {
  unsigned codePage = text_code_page.load(std::memory_order_relaxed);
  if (codePage == 0) {
    codePage = ::GetACP();
    text_code_page.store(codePage, std::memory_order_relaxed);
  }
  return codePage;
}

ScopedTextCodePage::ScopedTextCodePage(unsigned codePage) : previous_(TextCodePage()) {
  text_code_page.store(codePage, std::memory_order_relaxed);
}

ScopedTextCodePage::~ScopedTextCodePage() {
  text_code_page.store(previous_, std::memory_order_relaxed);
}

bool IsSupported(unsigned codePage) {
  return codePage == kUtf16Le || ::IsValidCodePage(SystemCodePage(codePage));
}

std::u16string ToUtf16(std::string_view bytes, unsigned codePage) {
  if (codePage == kUtf16Le)
    return UnitsOf(bytes);
  if (bytes.empty() || !FitsInt(bytes.size()) || !IsSupported(codePage))
    return {};
  codePage = SystemCodePage(codePage);
  const int length = static_cast<int>(bytes.size());
  const int count = ::MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
  if (count <= 0)
    return {};
  std::u16string units(static_cast<std::size_t>(count), u'\0');
  ::MultiByteToWideChar(codePage, 0, bytes.data(), length, reinterpret_cast<wchar_t*>(units.data()),
                        count);
  return units;
}

std::string FromUtf16(std::u16string_view units, unsigned codePage) {
  if (codePage == kUtf16Le)
    return Utf16LeBytes(units);
  if (units.empty() || !FitsInt(units.size()) || !IsSupported(codePage))
    return {};
  codePage = SystemCodePage(codePage);
  const auto* wide = reinterpret_cast<const wchar_t*>(units.data());
  const int length = static_cast<int>(units.size());
  // A character the code page lacks becomes '?', never a look-alike: best
  // fit would turn a full-width backslash into a path separator. The
  // Unicode and GB18030 pages (50000 and up) take no such flag and lack
  // nothing anyway.
  const DWORD flags = codePage < 50000 ? WC_NO_BEST_FIT_CHARS : 0;
  const int count =
      ::WideCharToMultiByte(codePage, flags, wide, length, nullptr, 0, nullptr, nullptr);
  if (count <= 0)
    return {};
  std::string bytes(static_cast<std::size_t>(count), '\0');
  ::WideCharToMultiByte(codePage, flags, wide, length, bytes.data(), count, nullptr, nullptr);
  return bytes;
}

std::size_t CharSize(std::string_view text, std::size_t pos, unsigned codePage) {
  if (pos >= text.size())
    return 0;
  if (codePage == kUtf8)
    return Utf8CharSize(text, pos);
  const std::size_t size = ::IsDBCSLeadByteEx(codePage, static_cast<BYTE>(text[pos])) ? 2 : 1;
  return pos + size <= text.size() ? size : text.size() - pos;
}

std::string Convert(std::string_view bytes, unsigned fromCodePage, unsigned toCodePage) {
  if (fromCodePage == toCodePage)
    return std::string(bytes);
  return FromUtf16(ToUtf16(bytes, fromCodePage), toCodePage);
}

}  // namespace qp::codepage
