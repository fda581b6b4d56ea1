#include "ini/ini_file.h"

#include <algorithm>

namespace tikla {

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b) {
  a = trim(a);
  b = trim(b);
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

// Where a key line's value starts: after the '=' and the blanks that follow it.
std::size_t valueStart(std::string_view text) {
  std::size_t at = text.find('=') + 1;
  while (at < text.size() && isBlank(text[at])) ++at;
  return at;
}

}  // namespace

std::string IniFile::foldName(std::string_view name) {
  std::string folded(trim(name));
  for (char& c : folded) c = lower(c);
  return folded;
}

IniFile::Line IniFile::makeLine(std::string text, std::string end) {
  Line line{std::move(text), std::move(end), Kind::kOther, {}};
  const std::string_view content = trim(line.text);
  if (!content.empty() && content.front() == '[') {
    line.kind = Kind::kSection;
    const std::string_view inner = content.substr(1);
    line.name = trim(inner.substr(0, inner.find(']')));
  } else if (!content.empty() && content.front() != ';' &&
             content.find('=') != std::string_view::npos) {
    line.kind = Kind::kKey;
    line.name = trim(content.substr(0, content.find('=')));
  }
  return line;
}

IniFile::IniFile(std::string_view bytes) {
  bool styleFound = false;
  while (!bytes.empty()) {
    const std::size_t lf = bytes.find('\n');
    if (lf == std::string_view::npos) {
      lines_.push_back(makeLine(std::string(bytes), ""));
      break;
    }
    const bool crlf = lf > 0 && bytes[lf - 1] == '\r';
    const std::size_t textLength = crlf ? lf - 1 : lf;
    std::string end = crlf ? "\r\n" : "\n";
    if (!styleFound) {
      newLine_ = end;
      styleFound = true;
    }
    lines_.push_back(makeLine(std::string(bytes.substr(0, textLength)), std::move(end)));
    bytes.remove_prefix(lf + 1);
  }
}

std::string IniFile::bytes() const {
  std::string out;
  for (const Line& line : lines_) {
    out += line.text;
    out += line.end;
  }
  return out;
}

std::size_t IniFile::findSection(std::string_view section) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind == Kind::kSection && sameName(lines_[i].name, section)) return i;
  }
  return lines_.size();
}

std::size_t IniFile::sectionEnd(std::size_t header) const {
  std::size_t i = header + 1;
  while (i < lines_.size() && lines_[i].kind != Kind::kSection) ++i;
  return i;
}

std::size_t IniFile::findKey(std::size_t header, std::size_t end, std::string_view key) const {
  for (std::size_t i = header + 1; i < end; ++i) {
    if (lines_[i].kind == Kind::kKey && sameName(lines_[i].name, key)) return i;
  }
  return end;
}

std::optional<std::string> IniFile::read(std::string_view section, std::string_view key) const {
  const std::size_t header = findSection(section);
  if (header == lines_.size()) return std::nullopt;
  const std::size_t end = sectionEnd(header);
  const std::size_t at = findKey(header, end, key);
  if (at == end) return std::nullopt;

  std::string_view value =
      trim(std::string_view(lines_[at].text).substr(valueStart(lines_[at].text)));
  if (value.size() >= 2 && value.front() == value.back() &&
      (value.front() == '"' || value.front() == '\'')) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value.substr(0, kMaxValueLength));
}

void IniFile::insertLine(std::size_t at, std::string text) {
  // The line before gets a line end if it was the file's unterminated last line.
  if (at > 0 && lines_[at - 1].end.empty()) lines_[at - 1].end = newLine_;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at),
                makeLine(std::move(text), newLine_));
}

void IniFile::write(std::string_view section, std::string_view key, std::string_view value) {
  value = value.substr(0, value.find_first_of("\r\n"));
  const std::size_t header = findSection(section);
  if (header == lines_.size()) {
    insertLine(lines_.size(), "[" + std::string(section) + "]");
    insertLine(lines_.size(), std::string(key) + "=" + std::string(value));
    return;
  }
  const std::size_t end = sectionEnd(header);
  const std::size_t at = findKey(header, end, key);
  if (at != end) {
    std::string& text = lines_[at].text;
    text.replace(valueStart(text), std::string::npos, value);
    return;
  }
  std::size_t after = header;
  for (std::size_t i = header + 1; i < end; ++i) {
    if (lines_[i].kind == Kind::kKey) after = i;
  }
  insertLine(after + 1, std::string(key) + "=" + std::string(value));
}

}  // namespace tikla
