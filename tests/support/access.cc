// SPDX-License-Identifier: Apache-2.0
#include "support/access.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <vector>

namespace quorin::testing_support {
namespace {

// The kernel's little-endian encoding: a 4-byte version, then 8-byte
// entries of tag, permissions and id, ordered by tag and then by id.
constexpr std::uint32_t kVersion = 2;
constexpr std::size_t kHeader = 4;
constexpr std::size_t kEntry = 8;
// Written as the id of entries that name nobody: owner, owning group, mask and other.
constexpr std::uint32_t kNoId = 0xffffffff;

// A letter alone does not pick a row: "u" with an empty id is 0x01 and "u" with a number is 0x02,
// so `named` tells the two apart.
struct Tag {
  char letter;
  std::uint16_t value;
  bool named;
};

constexpr Tag kTags[] = {{'u', 0x01, false}, {'u', 0x02, true},
                         {'g', 0x04, false}, {'g', 0x08, true},
                         {'m', 0x10, false}, {'o', 0x20, false}};

struct Entry {
  std::uint16_t tag;
  std::uint16_t perm;
  std::uint32_t id;
};

// Starts at the highest byte and shifts down to the lowest, so 02 00 00 00 reads as 2. The cast to
// unsigned char keeps a byte of 0x80 or more from sign-extending over the others. The caller must
// have checked that `at + bytes` lies within `raw`.
std::uint32_t little_endian(const std::string& raw, std::size_t at,
                            std::size_t bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = bytes; i-- > 0;)
    value = (value << 8) | static_cast<unsigned char>(raw[at + i]);
  return value;
}

// The inverse of little_endian: the low byte goes first, so 0x10 in two bytes becomes 10 00.
void put(std::string* raw, std::uint32_t value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i)
    *raw += static_cast<char>((value >> (8 * i)) & 0xff);
}

// "rwx", "r-x", ...: the permission bits, or -1.
int perm_of(std::string_view text) {
  if (text.size() != 3) return -1;
  int perm = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    // Each letter counts only in its own place: "r-x" gives 4 | 1 = 5, while "xr-" is refused.
    if (text[i] == "rwx"[i]) {
      perm |= 4 >> i;
    } else if (text[i] != '-') {
      return -1;
    }
  }
  return perm;
}

std::optional<Entry> entry_of(std::string_view text) {
  const auto first = text.find(':');
  const auto second = text.find(':', first + 1);
  // Checked before the id is cut out. In "u:4242:r-x" the colons are at 1 and 6, so the id is the
  // 4 characters from 2; in "u::rwx" they are at 1 and 2 and the id is empty.
  if (first != 1 || second == std::string_view::npos) return std::nullopt;
  const std::string_view id = text.substr(2, second - 2);
  const int perm = perm_of(text.substr(second + 1));
  if (perm < 0) return std::nullopt;
  for (const Tag& tag : kTags) {
    // Skips a row whose need for an id disagrees with the text, so "m:5:r--" matches no row and is
    // refused.
    if (tag.letter != text[0] || tag.named == id.empty()) continue;
    std::uint32_t number = kNoId;
    if (tag.named) {
      number = 0;
      for (const char digit : id) {
        if (digit < '0' || digit > '9') return std::nullopt;
        number = number * 10 + static_cast<std::uint32_t>(digit - '0');
      }
    }
    return Entry{tag.value, static_cast<std::uint16_t>(perm), number};
  }
  return std::nullopt;
}

}  // namespace

void PrintTo(const Access& access, std::ostream* os) {
  *os << "{owner " << access.owner << ", group " << access.group << ", mode 0"
      << std::oct << access.mode << std::dec << ", access ACL "
      << describe_acl(access.access_acl) << ", default ACL "
      << describe_acl(access.default_acl) << "}";
}

std::optional<std::string> acl_of(const std::string& path, const char* name) {
  for (;;) {
    // The first call only asks for the size. The value may grow before the second call, which then
    // fails with ERANGE and starts the loop over; if it shrank, the resize below trims the buffer.
    const ssize_t size = ::lgetxattr(path.c_str(), name, nullptr, 0);
    if (size < 0) {
      if (errno != ENODATA && errno != EOPNOTSUPP)
        ADD_FAILURE() << "lgetxattr " << name << " " << path << ": "
                      << std::strerror(errno);
      return std::nullopt;
    }
    std::string value(static_cast<std::size_t>(size), '\0');
    const ssize_t got =
        ::lgetxattr(path.c_str(), name, value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return value;
    }
    if (errno != ERANGE) {
      ADD_FAILURE() << "lgetxattr " << name << " " << path << ": "
                    << std::strerror(errno);
      return std::nullopt;
    }
  }
}

std::optional<Access> access_of(const std::string& path) {
  struct stat status;
  if (::lstat(path.c_str(), &status) != 0) {
    ADD_FAILURE() << "lstat " << path << ": " << std::strerror(errno);
    return std::nullopt;
  }
  // The mask drops the file type, so 040755 becomes 0755.
  return Access{status.st_uid, status.st_gid, status.st_mode & 07777,
                acl_of(path, kAccessAclName), acl_of(path, kDefaultAclName)};
}

std::string acl_from_text(std::string_view text) {
  std::vector<Entry> entries;
  // With `<=`, an empty text or a trailing comma still yields one empty piece, which entry_of
  // refuses. After the last entry `start` is one past the size, which ends the loop.
  for (std::size_t start = 0; start <= text.size();) {
    auto end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    const auto entry = entry_of(text.substr(start, end - start));
    if (!entry) {
      ADD_FAILURE() << "not an ACL: " << text;
      return "";
    }
    entries.push_back(*entry);
    start = end + 1;
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return std::tie(a.tag, a.id) < std::tie(b.tag, b.id);
  });
  std::string raw;
  put(&raw, kVersion, kHeader);
  for (const Entry& entry : entries) {
    // The three fields must add up to kEntry, 2 + 2 + 4 bytes.
    put(&raw, entry.tag, 2);
    put(&raw, entry.perm, 2);
    put(&raw, entry.id, 4);
  }
  return raw;
}

int set_acl(const std::string& path, const char* name, const std::string& raw) {
  return ::lsetxattr(path.c_str(), name, raw.data(), raw.size(), 0) == 0
             ? 0
             : errno;
}

std::string describe_acl(const std::optional<std::string>& raw) {
  if (!raw) return "none";
  // The size test comes first because the unsigned subtraction would wrap on a value shorter than
  // the header. 12 bytes pass as one entry; 10 leave a remainder of 6. Passing also keeps the
  // reads below in bounds.
  if (raw->size() < kHeader || (raw->size() - kHeader) % kEntry != 0)
    return "malformed (" + std::to_string(raw->size()) + " bytes)";
  std::string text;
  if (const std::uint32_t version = little_endian(*raw, 0, kHeader);
      version != kVersion)
    text = "version " + std::to_string(version) + " ";
  for (std::size_t at = kHeader; at < raw->size(); at += kEntry) {
    const std::uint32_t tag = little_endian(*raw, at, 2);
    const std::uint32_t perm = little_endian(*raw, at + 2, 2);
    const std::uint32_t id = little_endian(*raw, at + 4, 4);
    if (at != kHeader) text += ',';
    // An unknown tag is shown by number and always with its id, so a surprising value stays
    // visible in the failure message.
    const auto known =
        std::find_if(std::begin(kTags), std::end(kTags),
                     [tag](const Tag& t) { return t.value == tag; });
    if (known == std::end(kTags)) {
      text += "tag" + std::to_string(tag);
    } else {
      text += known->letter;
    }
    text += ':';
    if (known == std::end(kTags) || known->named) text += std::to_string(id);
    text += ':';
    for (int bit = 0; bit < 3; ++bit)
      text += (perm & (4U >> bit)) != 0 ? "rwx"[bit] : '-';
  }
  return text;
}

// ENODATA counts as yes: the file system knows the attribute and this path merely has no ACL.
bool keeps_acls(const std::string& path) {
  return ::lgetxattr(path.c_str(), kAccessAclName, nullptr, 0) >= 0 ||
         errno != EOPNOTSUPP;
}

}  // namespace quorin::testing_support
