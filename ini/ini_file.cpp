#include "ini/ini_file.h"

#include <cstdint>
#include <utility>

#include "common/format.h"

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

// Where a key line's value starts: after the '=' and the blanks that follow it.
std::size_t valueStart(std::string_view text) {
  std::size_t at = text.find('=') + 1;
  while (at < text.size() && isBlank(text[at])) ++at;
  return at;
}

enum class Kind { kOther, kSection, kKey };

struct Parsed {
  Kind kind = Kind::kOther;
  std::string_view name;  // of the section or key, trimmed
};

Parsed parse(std::string_view text) {
  const std::string_view content = trim(text);
  if (!content.empty() && content.front() == '[') {
    const std::string_view inner = content.substr(1);
    return {Kind::kSection, trim(inner.substr(0, inner.find(']')))};
  }
  if (!content.empty() && content.front() != ';' && content.find('=') != std::string_view::npos) {
    return {Kind::kKey, trim(content.substr(0, content.find('=')))};
  }
  return {};
}

// True when `text`, read back, is a line of that kind and folded name.
bool parsesAs(std::string_view text, Kind kind, std::string_view folded) {
  const Parsed p = parse(text);
  return p.kind == kind && IniFile::foldName(p.name) == folded;
}

// Where the line starting at `text` ends: its length and the length of its line end (LF, CR LF
// or a CR alone; 0 for a last line without one).
std::pair<std::size_t, std::size_t> lineAt(std::string_view text) {
  const std::size_t at = text.find_first_of("\r\n");
  if (at == std::string_view::npos) return {text.size(), 0};
  if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') return {at, 2};
  return {at, 1};
}

}  // namespace

std::string IniFile::foldName(std::string_view name) {
  std::string folded(trim(name));
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

std::optional<std::string> IniFile::whyNoSettings(std::string_view text) {
  int line = 1;
  while (!text.empty()) {
    const auto [length, end] = lineAt(text);
    for (const char c : text.substr(0, length)) {
      const auto byte = static_cast<uint8_t>(c);
      // Tab, vertical tab and form feed are blanks; an old editor's end-of-file mark (Ctrl+Z) is
      // nothing either. Every other control character is no text.
      if (byte < 0x20 && c != '\t' && c != '\v' && c != '\f' && c != '\x1A') {
        return Format("character 0x%02X in line %d", byte, line);
      }
    }
    text.remove_prefix(length + end);
    ++line;
  }
  return std::nullopt;
}

IniFile::IniFile(std::string_view text) {
  bool styleFound = false;
  while (!text.empty()) {
    const auto [length, end] = lineAt(text);
    insertAfter(last_, std::string(text.substr(0, length)));
    lines_.back().end = std::string(text.substr(length, end));
    if (!styleFound && end != 0) {
      newLine_ = lines_.back().end;
      styleFound = true;
    }
    text.remove_prefix(length + end);
  }
  reindex();
}

void IniFile::reindex() {
  sections_.clear();
  Section* current = nullptr;  // none before the first header, and in a repeated section
  for (std::size_t i = first_; i != kNone; i = lines_[i].next) {
    const Parsed p = parse(lines_[i].text);
    if (p.kind == Kind::kSection) {
      const auto [at, added] = sections_.try_emplace(foldName(p.name), Section{i, i, {}});
      current = added ? &at->second : nullptr;
    } else if (p.kind == Kind::kKey && current) {
      current->keys.try_emplace(foldName(p.name), i);
      current->lastKey = i;
    }
  }
}

std::string IniFile::text() const {
  std::size_t size = 0;
  for (const Line& line : lines_) size += line.text.size() + line.end.size();
  std::string out;
  out.reserve(size);
  for (std::size_t i = first_; i != kNone; i = lines_[i].next) {
    out += lines_[i].text;
    out += lines_[i].end;
  }
  return out;
}

std::optional<std::string> IniFile::read(std::string_view section, std::string_view key) const {
  const auto s = sections_.find(foldName(section));
  if (s == sections_.end()) return std::nullopt;
  const auto k = s->second.keys.find(foldName(key));
  if (k == s->second.keys.end()) return std::nullopt;

  const std::string_view line = lines_[k->second].text;
  std::string_view value = trim(line.substr(valueStart(line)));
  if (value.size() >= 2 && value.front() == value.back() &&
      (value.front() == '"' || value.front() == '\'')) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value.substr(0, kMaxValueLength));
}

std::vector<std::string> IniFile::keyNames(std::string_view section) const {
  std::vector<std::string> names;
  const auto s = sections_.find(foldName(section));
  if (s == sections_.end()) return names;
  names.reserve(s->second.keys.size());
  for (const auto& [name, line] : s->second.keys) names.push_back(name);
  return names;
}

std::size_t IniFile::insertAfter(std::size_t at, std::string text) {
  const std::size_t added = lines_.size();
  lines_.push_back({std::move(text), newLine_, kNone});
  if (at == kNone) {
    // At the end of the file (the only place a caller asks for with kNone).
    at = last_;
    if (at == kNone) {
      first_ = last_ = added;
      return added;
    }
  }
  // The line before gets a line end if it was the file's unterminated last line.
  if (lines_[at].end.empty()) lines_[at].end = newLine_;
  lines_[added].next = lines_[at].next;
  lines_[at].next = added;
  if (last_ == at) last_ = added;
  return added;
}

std::size_t IniFile::appendSection(std::string_view section) {
  return insertAfter(kNone, "[" + std::string(section) + "]");
}

void IniFile::addKey(std::size_t after, Section* section, std::string_view key,
                     std::string_view value) {
  const std::size_t line = insertAfter(after, std::string(key) + "=" + std::string(value));
  const std::string folded = foldName(key);
  if (section && parsesAs(lines_[line].text, Kind::kKey, folded)) {
    section->keys.try_emplace(folded, line);
    section->lastKey = line;
  } else {
    // A name the file reads otherwise (one holding '=', ']' or a leading ';'): index what the
    // file now says.
    reindex();
  }
}

void IniFile::write(std::string_view section, std::string_view key, std::string_view value) {
  value = value.substr(0, value.find_first_of("\r\n"));
  const std::string folded = foldName(section);
  const auto s = sections_.find(folded);
  if (s == sections_.end()) {
    const std::size_t header = appendSection(section);
    Section* added = nullptr;
    if (parsesAs(lines_[header].text, Kind::kSection, folded)) {
      added = &sections_.try_emplace(folded, Section{header, header, {}}).first->second;
    }
    addKey(header, added, key, value);
    return;
  }
  Section& found = s->second;
  const auto k = found.keys.find(foldName(key));
  if (k != found.keys.end()) {
    std::string& text = lines_[k->second].text;
    text.replace(valueStart(text), std::string::npos, value);
    return;
  }
  addKey(found.lastKey, &found, key, value);
}

}  // namespace tikla
