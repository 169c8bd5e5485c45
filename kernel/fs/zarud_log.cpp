// Kernel log lines about the mounted ZARUD disk (see zarud_log.h).
#include "fs/zarud_log.h"

#include "lib/kprint.h"
#include "fs/zarud.h"

namespace fs {

const char* zarud_chain_rule_text(unsigned rule) {
    switch (static_cast<ZarudChainRule>(rule)) {
    case ZarudChainRule::OutOfRange: return "aralik disi zincir";
    case ZarudChainRule::FreeBlock: return "bos bloga giden zincir";
    case ZarudChainRule::Loop: return "donen zincir";
    case ZarudChainRule::Shared: return "iki dosyada ortak blok";
    case ZarudChainRule::None: break;
    }
    return "yok";
}

void zarud_log_mount() {
    if (!zarud_is_mounted()) return;
    const ZarudMountReport& report = zarud_mount_report();
    if (report.damage != ZarudChainRule::None) {
        if (report.damage == ZarudChainRule::Shared) {
            _kprintf("[ZARUD] zincir hasari (%s): inode %u ve %u, blok %u; salt okunur baglandi\n",
                     zarud_chain_rule_text(static_cast<unsigned>(report.damage)), report.inode, report.other,
                     report.block);
        } else {
            _kprintf("[ZARUD] zincir hasari (%s): inode %u, blok %u; salt okunur baglandi\n",
                     zarud_chain_rule_text(static_cast<unsigned>(report.damage)), report.inode, report.block);
        }
    } else if (report.read_only) {
        _kprintf("[ZARUD] salt okunur baglandi\n");
    }
    if (report.reclaimed > 0) _kprintf("[ZARUD] %u sahipsiz blok geri alindi\n", report.reclaimed);
    if (report.leaked > report.reclaimed) {
        _kprintf("[ZARUD] %u sahipsiz blok geri alinamadi\n", report.leaked - report.reclaimed);
    }
}

}  // namespace fs
