#include "platform/trace_log.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <optional>
#include <type_traits>

#include "platform/new_text_file.h"
#include "platform/text.h"

namespace lanternix::platform {

namespace {

// A printf integer conversion through the C library itself, so that flags, width and
// precision behave exactly as printf's; nothing when the library refuses it.
template <typename T>
std::optional<std::wstring> FormatInteger(const std::string& conversion, T value) {
  const int size = std::snprintf(nullptr, 0, conversion.c_str(), value);
  if (size < 0) return std::nullopt;
  std::string text(static_cast<std::size_t>(size) + 1, '\0');
  std::snprintf(text.data(), text.size(), conversion.c_str(), value);
  text.pop_back();
  return WidenLatin1(text);
}

template <typename Signed, typename Unsigned>
std::optional<std::wstring> NextInteger(const std::string& conversion, bool isSigned,
                                        std::va_list& args) {
  if (isSigned) return FormatInteger(conversion, va_arg(args, Signed));
  return FormatInteger(conversion, va_arg(args, Unsigned));
}

// Narrow text is usually UTF-8; anything else is taken byte by byte as ISO 8859-1.
std::wstring WidenNarrow(std::string_view text) {
  if (auto wide = WideFromUtf8(text)) return std::move(*wide);
  return WidenLatin1(text);
}

// A decimal number in a directive; nothing when it does not fit an int.
std::optional<long long> ReadNumber(const wchar_t*& p) {
  long long value = 0;
  for (; *p >= L'0' && *p <= L'9'; ++p) value = std::min(value * 10 + (*p - L'0'), INT_MAX + 1LL);
  if (value > INT_MAX) return std::nullopt;
  return value;
}

// One printf directive; conversion is 0 when the format ends inside it.
struct Directive {
  std::string flags;
  std::optional<long long> width;
  std::optional<long long> precision;
  std::string length;
  wchar_t conversion = 0;
  bool valid = true;  // false when a width or precision does not fit an int
};

// Reads the directive after its '%', taking the arguments a '*' stands for.
Directive ReadDirective(const wchar_t*& p, std::va_list& args) {
  Directive d;
  for (; *p != L'\0' && std::wcschr(L"-+ #0", *p) != nullptr; ++p) d.flags += static_cast<char>(*p);
  if (*p == L'*') {
    ++p;
    d.width = va_arg(args, int);
    if (*d.width < 0) {  // a negative width asks for left adjustment
      d.flags += '-';
      d.width = -*d.width;
    }
  } else if (*p >= L'0' && *p <= L'9') {
    d.width = ReadNumber(p);
    d.valid = d.width.has_value();
  }
  if (*p == L'.') {
    ++p;
    if (*p == L'*') {
      ++p;
      const int given = va_arg(args, int);
      if (given >= 0) d.precision = given;  // a negative precision counts as none
    } else {
      d.precision = ReadNumber(p);
      d.valid = d.valid && d.precision.has_value();
    }
  }
  if (*p == L'h' || *p == L'l') {
    d.length += static_cast<char>(*p++);
    if (*p == static_cast<wchar_t>(d.length[0])) d.length += static_cast<char>(*p++);
  } else if (*p == L'z' || *p == L'j') {
    d.length += static_cast<char>(*p++);
  }
  if (*p != L'\0') d.conversion = *p++;
  return d;
}

// At most precision characters of a zero-ended text, reading no further, as printf does.
template <typename Char>
std::basic_string_view<Char> Bounded(const Char* text, const std::optional<long long>& precision) {
  if (!precision) return text;
  std::size_t length = 0;
  while (length < static_cast<std::size_t>(*precision) && text[length] != Char{0}) ++length;
  return {text, length};
}

// The width of a text conversion counts characters, not the bytes printf would count.
std::wstring Padded(std::wstring text, const Directive& d) {
  if (!d.width || static_cast<std::size_t>(*d.width) <= text.size()) return text;
  const std::size_t fill = static_cast<std::size_t>(*d.width) - text.size();
  if (d.flags.find('-') != std::string::npos) return text.append(fill, L' ');
  return text.insert(0, fill, L' ');
}

// The directive's text, taking its argument; nothing when it is not a conversion known here.
std::optional<std::wstring> Convert(const Directive& d, std::va_list& args) {
  if (!d.valid) return std::nullopt;
  if (d.conversion == L'%') return L"%";
  if (d.conversion != L'\0' && std::wcschr(L"diuxXo", d.conversion) != nullptr) {
    std::string narrowFormat = "%" + d.flags;
    if (d.width) narrowFormat += std::to_string(*d.width);
    if (d.precision) narrowFormat += "." + std::to_string(*d.precision);
    narrowFormat += d.length;
    narrowFormat += static_cast<char>(d.conversion);
    const bool isSigned = d.conversion == L'd' || d.conversion == L'i';
    // Shorter types than int arrive promoted; snprintf narrows them again by the narrowFormat.
    if (d.length.empty() || d.length == "h" || d.length == "hh") {
      return NextInteger<int, unsigned>(narrowFormat, isSigned, args);
    }
    if (d.length == "l") return NextInteger<long, unsigned long>(narrowFormat, isSigned, args);
    if (d.length == "ll") return NextInteger<long long, unsigned long long>(narrowFormat, isSigned, args);
    if (d.length == "z") {
      return NextInteger<std::make_signed_t<std::size_t>, std::size_t>(narrowFormat, isSigned, args);
    }
    return NextInteger<std::intmax_t, std::uintmax_t>(narrowFormat, isSigned, args);
  }
  if (d.conversion == L'c' && d.length.empty()) {
    const auto byte = static_cast<unsigned char>(va_arg(args, int));
    return Padded(std::wstring(1, static_cast<wchar_t>(byte)), d);
  }
  if (d.conversion == L'c' && d.length == "l") {
    return Padded(std::wstring(1, static_cast<wchar_t>(va_arg(args, std::wint_t))), d);
  }
  if (d.conversion == L's' && d.length.empty()) {
    const char* text = va_arg(args, const char*);
    return Padded(text == nullptr ? L"(null)" : WidenNarrow(Bounded(text, d.precision)), d);
  }
  if (d.conversion == L's' && d.length == "l") {
    const wchar_t* text = va_arg(args, const wchar_t*);
    return Padded(text == nullptr ? L"(null)" : std::wstring(Bounded(text, d.precision)), d);
  }
  return std::nullopt;
}

// printf's directives over wide text, done here because vswprintf fails on long lines and
// on narrow text outside ASCII, and a trace line must never be lost.
std::wstring FormatLine(const wchar_t* format, std::va_list& args) {
  std::wstring out;
  for (const wchar_t* p = format; *p != L'\0';) {
    if (*p != L'%') {
      out += *p++;
      continue;
    }
    const wchar_t* const start = p++;
    const Directive directive = ReadDirective(p, args);
    if (auto text = Convert(directive, args)) {
      out += *text;
    } else {
      out.append(start, p);  // written as it stands
    }
  }
  return out;
}

}  // namespace

TraceLog::TraceLog(std::string path, std::uint64_t limit) : path_(std::move(path)), limit_(limit) {}

TraceLog::~TraceLog() {
  std::lock_guard lock(mutex_);
  if (file_ != nullptr) std::fclose(file_);
}

bool TraceLog::Open() {
  if (!Switch()) return true;
  std::lock_guard lock(mutex_);
  if (file_ != nullptr) std::fclose(file_);
  file_ = CreateTextFile(path_);
  written_ = 0;
  full_ = false;
  lineEnded_ = true;
  return file_ != nullptr;
}

void TraceLog::Write(std::wstring_view text) {
  if (!Switch()) return;
  const std::string utf8 = Utf8FromWide(text);
  std::lock_guard lock(mutex_);
  Append(utf8);
}

void TraceLog::Append(std::string_view bytes) {
  if (file_ == nullptr || full_ || bytes.empty()) return;
  const std::string_view fullLine = kTraceFullLine;
  // Room is kept for the last line, on a line of its own.
  if (written_ + bytes.size() + fullLine.size() + 1 > limit_) {
    full_ = true;
    if (!lineEnded_) std::fputc('\n', file_);
    std::fwrite(fullLine.data(), 1, fullLine.size(), file_);
    return;
  }
  std::fwrite(bytes.data(), 1, bytes.size(), file_);
  written_ += bytes.size();
  lineEnded_ = bytes.back() == '\n';
}

void TraceLog::Writef(const wchar_t* format, ...) {
  if (!Switch()) return;
  va_list args;
  va_start(args, format);
  const std::wstring line = FormatLine(format, args);
  va_end(args);
  Write(line);
}

void TraceLog::Flush() {
  std::lock_guard lock(mutex_);
  if (file_ != nullptr) std::fflush(file_);
}

void TraceLog::Close() {
  if (!Switch()) return;
  std::lock_guard lock(mutex_);
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

}  // namespace lanternix::platform
