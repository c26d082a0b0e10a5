// SPDX-License-Identifier: Apache-2.0
#include "support/access.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdint>
#include <cstring>

namespace quorin::testing_support {
namespace {

// The kernel's little-endian encoding: a 4-byte version, then 8-byte
// entries of tag, permissions and id.
constexpr std::size_t kHeader = 4;
constexpr std::size_t kEntry = 8;

std::uint32_t little_endian(const std::string& raw, std::size_t at,
                            std::size_t bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = bytes; i-- > 0;)
    value = (value << 8) | static_cast<unsigned char>(raw[at + i]);
  return value;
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
  return Access{status.st_uid, status.st_gid, status.st_mode & 07777,
                acl_of(path, kAccessAclName), acl_of(path, kDefaultAclName)};
}

std::string describe_acl(const std::optional<std::string>& raw) {
  if (!raw) return "none";
  if (raw->size() < kHeader || (raw->size() - kHeader) % kEntry != 0)
    return "malformed (" + std::to_string(raw->size()) + " bytes)";
  std::string text = "v" + std::to_string(little_endian(*raw, 0, 4));
  for (std::size_t at = kHeader; at < raw->size(); at += kEntry) {
    const std::uint32_t tag = little_endian(*raw, at, 2);
    const std::uint32_t perm = little_endian(*raw, at + 2, 2);
    const std::uint32_t id = little_endian(*raw, at + 4, 4);
    text += at == kHeader ? " " : ",";
    switch (tag) {
      case 0x01:
        text += "user:";
        break;
      case 0x02:
        text += "user:" + std::to_string(id);
        break;
      case 0x04:
        text += "group:";
        break;
      case 0x08:
        text += "group:" + std::to_string(id);
        break;
      case 0x10:
        text += "mask:";
        break;
      case 0x20:
        text += "other:";
        break;
      default:
        text += "tag" + std::to_string(tag) + ":" + std::to_string(id);
    }
    text += ':';
    text += (perm & 4) != 0 ? 'r' : '-';
    text += (perm & 2) != 0 ? 'w' : '-';
    text += (perm & 1) != 0 ? 'x' : '-';
  }
  return text;
}

bool keeps_acls(const std::string& path) {
  return ::lgetxattr(path.c_str(), kAccessAclName, nullptr, 0) >= 0 ||
         errno != EOPNOTSUPP;
}

}  // namespace quorin::testing_support
