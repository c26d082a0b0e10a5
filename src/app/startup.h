// SPDX-License-Identifier: Apache-2.0
// What the process sets up before the purge: closed standard descriptors
// opened on /dev/null, so later opens never land on 0-2, and SIGPIPE ignored,
// so a write into a pipe without reader fails with EPIPE instead of killing
// the process.
#pragma once

namespace quorin {

// Aborts when /dev/null cannot be opened.
void prepare_process();

}  // namespace quorin
