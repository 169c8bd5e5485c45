// The kernel log lines about the mounted ZARUD disk: blocks reclaimed by the
// mount, and a read-only mount with the chain rule the disk broke. Kept out
// of fs/zarud.cpp, which also runs inside the host tools and prints nothing.
#pragma once

namespace fs {

// Logs what the last zarud_mount found: nothing for a sound disk without
// leaked blocks; else one line per finding, e.g.
//   "[ZARUD] 3 sahipsiz blok geri alindi"
//   "[ZARUD] zincir hasari (iki dosyada ortak blok): inode 4 ve 2, blok 9; salt okunur baglandi"
void zarud_log_mount();

// The Turkish name of a chain rule as the log writes it.
const char* zarud_chain_rule_text(unsigned rule);

}  // namespace fs
