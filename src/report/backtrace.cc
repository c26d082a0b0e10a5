// SPDX-License-Identifier: Apache-2.0
#include "report/backtrace.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quorin {
namespace {

// Enough frames for any stack of this program; deeper ones are left out.
constexpr int kMaxFrames = 128;

enum class Decision { kUndecided, kOff, kOn };

// One run, one thread: the decision is a plain file-level state.
Decision decision = Decision::kUndecided;

bool capture_switched_on() {
  if (decision == Decision::kUndecided) {
    decision = backtrace_switch_is_on(std::getenv("QUORIN_BACKTRACE"))
                   ? Decision::kOn
                   : Decision::kOff;
  }
  return decision == Decision::kOn;
}

// The frame's function name, demangled when it is a C++ name; empty when the
// dynamic symbol table does not name it.
std::string frame_name(const Dl_info& where) {
  if (where.dli_sname == nullptr) return std::string();
  int status = 0;
  char* demangled =
      abi::__cxa_demangle(where.dli_sname, nullptr, nullptr, &status);
  if (status != 0 || demangled == nullptr) {
    std::free(demangled);
    return where.dli_sname;
  }
  std::string name = demangled;
  std::free(demangled);
  return name;
}

std::string describe_frame(void* address) {
  Dl_info where = {};
  const bool known = dladdr(address, &where) != 0;
  std::string name = known ? frame_name(where) : std::string();
  if (!name.empty()) return name;
  char hex[32];
  std::snprintf(
      hex, sizeof hex, "0x%jx",
      static_cast<std::uintmax_t>(reinterpret_cast<std::uintptr_t>(address)));
  std::string text = hex;
  if (known && where.dli_fname != nullptr) {
    text += " in ";
    text += where.dli_fname;
  }
  return text;
}

}  // namespace

std::optional<std::string> capture_backtrace() {
  if (!capture_switched_on()) return std::nullopt;
  void* frames[kMaxFrames];
  const int count = backtrace(frames, kMaxFrames);
  std::string listing;
  // Frame 0 is this function: the listing starts with its caller.
  for (int i = 1; i < count; ++i) {
    char label[16];
    std::snprintf(label, sizeof label, "%4d: ", i - 1);
    listing += label;
    listing += describe_frame(frames[i]);
    listing += '\n';
  }
  return listing;
}

bool backtrace_switch_is_on(const char* value) {
  return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

}  // namespace quorin
