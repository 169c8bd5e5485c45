// zarud: host command-line tool for ZARUD version 1 disk images.
//
//   zarud mkfs IMAGE --size SIZE [--inodes N] [--from DIR]
//   zarud ls IMAGE [PATH]
//   zarud cat IMAGE PATH
//   zarud put IMAGE HOSTFILE PATH
//   zarud mkdir IMAGE PATH
//   zarud rm IMAGE PATH
//   zarud mv IMAGE FROM TO
//   zarud fsck [--repair] IMAGE
//
// Paths inside the image are absolute ("/" separators; the leading "/" is
// optional). Exit status: 0 success, 1 failure (or problems found by fsck),
// 2 wrong usage. Every failure is reported as one line on stderr, and an image
// is only rewritten when the whole command succeeded.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "check.h"
#include "volume.h"

namespace {

using namespace zarud_tool;

const char USAGE[] =
    "usage: zarud mkfs IMAGE --size SIZE [--inodes N] [--from DIR]\n"
    "       zarud ls IMAGE [PATH]\n"
    "       zarud cat IMAGE PATH\n"
    "       zarud put IMAGE HOSTFILE PATH\n"
    "       zarud mkdir IMAGE PATH\n"
    "       zarud rm IMAGE PATH\n"
    "       zarud mv IMAGE FROM TO\n"
    "       zarud fsck [--repair] IMAGE\n"
    "fsck --repair frees the blocks that are marked used but belong to no file.\n"
    "SIZE is a byte count with an optional K, M or G suffix (powers of 1024).\n";

// Thrown when the command line itself is wrong. main turns it into exit status 2 with a hint to
// --help, while an Error ends with status 1, so the type thrown decides the exit status.
struct Usage {
    std::string message;
};

// "123", "64K", "16M", "1G" (also "16MiB", "16MB").
uint64_t parse_size(const std::string& text) {
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    // At least one leading digit is required, so "K" and "-5" are refused here as usage errors and
    // do not reach stoull, which would throw or accept a sign.
    if (digits == 0 || digits > 12) throw Usage{"invalid size: " + text};
    uint64_t value = std::stoull(text.substr(0, digits));
    std::string suffix = text.substr(digits);
    if (suffix == "iB" || suffix == "B") suffix.clear();
    // Cuts the long spellings down to their first letter, so the chain below needs to know just K,
    // M and G. For "16MiB" the suffix "MiB" becomes "M" and the result is 16 << 20 = 16777216;
    // "512B" was already emptied by the line above and stays 512.
    if (suffix.size() >= 2 && (suffix.substr(1) == "iB" || suffix.substr(1) == "B")) suffix = suffix.substr(0, 1);
    if (suffix == "K" || suffix == "k") value <<= 10;
    else if (suffix == "M" || suffix == "m") value <<= 20;
    else if (suffix == "G" || suffix == "g") value <<= 30;
    else if (!suffix.empty()) throw Usage{"invalid size: " + text};
    return value;
}

uint32_t parse_count(const std::string& text) {
    // Six digits at most keep the value (up to 999999) within uint32_t. The real range is checked
    // by format_image, so "0" or "300" passes here and ends as an Error with status 1, not as
    // wrong usage.
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        throw Usage{"invalid inode count: " + text};
    return static_cast<uint32_t>(std::stoul(text));
}

// Last component of a host path, used by put to name the entry inside a target directory. Trailing
// slashes are dropped first, so "docs/a.txt" and "docs/a.txt/" both give "a.txt"; a lone "/" gives
// an empty string.
std::string base_name(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// The name field has a fixed size, so strnlen stops at NAME_SIZE even when no terminating zero is
// found in it.
std::string entry_name(const fs::ZarudEntry& entry) { return std::string(entry.name, strnlen(entry.name, fs::NAME_SIZE)); }

void print_entry(const fs::ZarudEntry& entry) {
    const bool dir = entry.type == fs::ZarudNodeType::Directory;
    std::printf("%c %10u  %s%s\n", dir ? 'd' : '-', entry.size, entry_name(entry).c_str(), dir ? "/" : "");
}

// Formats, mounts and fills the image in memory; save() comes last, so a failure while copying the
// --from tree leaves no half-filled image behind.
int command_mkfs(const std::vector<std::string>& args) {
    if (args.empty()) throw Usage{"mkfs needs an IMAGE"};
    const std::string image = args[0];
    uint64_t size = 0;
    bool sized = false;
    uint32_t inodes = fs::MAX_INODES;
    std::string from;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& option = args[i];
        // Each option takes a value, so one at the very end is an error whatever its name. The ++i
        // below consumes the value, and the loop thus moves in pairs; when an option is repeated,
        // the last value wins.
        if (i + 1 >= args.size()) throw Usage{"option " + option + " needs a value"};
        const std::string& value = args[++i];
        if (option == "--size") {
            size = parse_size(value);
            sized = true;
        } else if (option == "--inodes") {
            inodes = parse_count(value);
        } else if (option == "--from") {
            from = value;
        } else {
            throw Usage{"unknown option: " + option};
        }
    }
    // A separate flag tells a missing --size from "--size 0", which goes on to format_image and
    // gets its "size too small" message.
    if (!sized) throw Usage{"mkfs needs --size SIZE"};
    Volume volume(format_image(size, inodes));
    volume.mount(image, fs::ZarudMountMode::Writable);
    if (!from.empty()) volume.copy_tree(from, "/");
    volume.save(image);
    return 0;
}

int command_ls(const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 2) throw Usage{"ls takes IMAGE [PATH]"};
    Volume volume(read_image(args[0]));
    volume.mount(args[0], fs::ZarudMountMode::ReadOnly);
    // The root stands in for a missing PATH. A path that names a file prints that one entry
    // instead of a listing.
    const fs::ZarudEntry target = volume.lookup(args.size() == 2 ? args[1] : "/");
    if (target.type != fs::ZarudNodeType::Directory) {
        print_entry(target);
        return 0;
    }
    for (const fs::ZarudEntry& entry : volume.list(target.inode)) print_entry(entry);
    return 0;
}

int command_cat(const std::vector<std::string>& args) {
    if (args.size() != 2) throw Usage{"cat takes IMAGE PATH"};
    Volume volume(read_image(args[0]));
    volume.mount(args[0], fs::ZarudMountMode::ReadOnly);
    const fs::ZarudEntry file = volume.lookup(args[1]);
    if (file.type == fs::ZarudNodeType::Directory) throw Error("is a directory: " + args[1]);
    const std::vector<uint8_t> data = volume.read_file(file);
    if (!data.empty() && std::fwrite(data.data(), 1, data.size(), stdout) != data.size())
        throw Error("cannot write to standard output");
    return 0;
}

int command_put(const std::vector<std::string>& args) {
    if (args.size() != 3) throw Usage{"put takes IMAGE HOSTFILE PATH"};
    // The host file is read before the image is opened, so an unreadable source fails without any
    // work on the image.
    const std::vector<uint8_t> data = read_host_file(args[1]);
    Volume volume(read_image(args[0]));
    volume.mount(args[0], fs::ZarudMountMode::Writable);
    std::string path = args[2];
    fs::ZarudEntry existing{};
    if (volume.find(path, &existing) && existing.type == fs::ZarudNodeType::Directory) {
        // Into a directory, under the host file's own name, as cp does.
        path = (path.back() == '/' ? path : path + "/") + base_name(args[1]);
    }
    uint16_t inode;
    // Looks the path up again because it may just have been extended: "put IMG a.txt /docs" with
    // /docs a directory now means /docs/a.txt. A file found there keeps its inode and gets new
    // content; a directory of that name is refused.
    if (volume.find(path, &existing)) {
        if (existing.type == fs::ZarudNodeType::Directory) throw Error("is a directory: " + path);
        inode = existing.inode;
    } else {
        inode = volume.create(path, fs::ZarudNodeType::File);
    }
    // If this throws, an entry just made by create() exists in memory alone, because save() is
    // skipped.
    volume.write_file(inode, data, path);
    volume.save(args[0]);
    return 0;
}

int command_mkdir(const std::vector<std::string>& args) {
    if (args.size() != 2) throw Usage{"mkdir takes IMAGE PATH"};
    Volume volume(read_image(args[0]));
    volume.mount(args[0], fs::ZarudMountMode::Writable);
    volume.create(args[1], fs::ZarudNodeType::Directory);
    volume.save(args[0]);
    return 0;
}

int command_rm(const std::vector<std::string>& args) {
    if (args.size() != 2) throw Usage{"rm takes IMAGE PATH"};
    Volume volume(read_image(args[0]));
    volume.mount(args[0], fs::ZarudMountMode::Writable);
    volume.remove(args[1]);
    volume.save(args[0]);
    return 0;
}

int command_mv(const std::vector<std::string>& args) {
    if (args.size() != 3) throw Usage{"mv takes IMAGE FROM TO"};
    Volume volume(read_image(args[0]));
    volume.mount(args[0], fs::ZarudMountMode::Writable);
    volume.rename(args[1], args[2]);
    volume.save(args[0]);
    return 0;
}

// Prints the problems of the image in `volume`; returns whether it is clean
// (no problem, and the kernel's mount takes it).
bool report_check(Volume& volume, const std::string& image) {
    CheckSummary summary;
    // The checker works on the raw bytes and collects its findings. The mount below is read-only
    // and reclaims nothing, so leaked blocks are reported here and not quietly freed.
    const std::vector<Problem> problems = check_image(volume.bytes().data(), volume.bytes().size(), &summary);
    for (const Problem& problem : problems) std::printf("%s\n", problem.text.c_str());
    // The kernel's own mount is the last word on the rules it enforces.
    const bool mounts = volume.try_mount();
    // Printed just when the checker found nothing to explain the refusal; otherwise the problem
    // lines above already give the reason.
    if (!mounts && problems.empty()) std::printf("the kernel's mount refuses this image\n");
    if (!problems.empty() || !mounts) return false;
    std::printf("%s: clean, %u of %u inodes used, %u of %u blocks used\n", image.c_str(), summary.inodes_used,
                summary.inode_count, summary.blocks_used, summary.block_count);
    return true;
}

int command_fsck(const std::vector<std::string>& args) {
    // --repair is recognised in first position alone. "fsck IMAGE --repair" leaves repair false
    // with two arguments, so it is rejected as wrong usage.
    const bool repair = !args.empty() && args[0] == "--repair";
    if (args.size() != (repair ? 2u : 1u)) throw Usage{"fsck takes [--repair] IMAGE"};
    const std::string& image = args.back();
    Volume volume(read_image(image));
    // A clean image ends here even with --repair, and its file is not rewritten.
    if (report_check(volume, image)) return 0;
    if (!repair) return 1;

    // The kernel's writable mount frees the leaked blocks of a disk whose
    // chains are sound; it repairs nothing else.
    if (!volume.try_mount(fs::ZarudMountMode::Writable)) {
        std::printf("not repaired: the kernel's mount refuses this image\n");
        return 1;
    }
    const fs::ZarudMountReport& report = fs::zarud_mount_report();
    // The mount can succeed and still fall back to read-only. That happens when block chains are
    // damaged, where a block that looks leaked may belong to a broken chain.
    if (report.read_only) {
        std::printf("not repaired: the block chains are damaged, so leaked blocks are not freed\n");
        return 1;
    }
    // The file is rewritten only when the mount freed something. The count belongs to the writable
    // mount above, so it is used before report_check mounts again.
    if (report.reclaimed > 0) {
        volume.save(image);
        std::printf("repaired: freed %u leaked block%s\n", report.reclaimed, report.reclaimed == 1 ? "" : "s");
    } else {
        std::printf("not repaired: nothing that fsck --repair mends\n");
        return 1;
    }
    // The second check decides the status: if other problems remain, the result is 1 although the
    // freed blocks have been saved.
    return report_check(volume, image) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        // Help that was asked for goes to stdout with status 0, so it can be piped; a bare "zarud"
        // is wrong usage and gets the same text on stderr with status 2.
        std::fputs(USAGE, args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    const std::string command = args[0];
    // Drops the command word, so args[0] is the first operand in each command function.
    args.erase(args.begin());
    try {
        if (command == "mkfs") return command_mkfs(args);
        if (command == "ls") return command_ls(args);
        if (command == "cat") return command_cat(args);
        if (command == "put") return command_put(args);
        if (command == "mkdir") return command_mkdir(args);
        if (command == "rm") return command_rm(args);
        if (command == "mv") return command_mv(args);
        if (command == "fsck") return command_fsck(args);
        throw Usage{"unknown command: " + command};
    } catch (const Usage& usage) {
        std::fprintf(stderr, "zarud: %s (zarud --help shows the usage)\n", usage.message.c_str());
        return 2;
    } catch (const Error& error) {
        std::fprintf(stderr, "zarud: %s\n", error.what());
        // Error derives from std::runtime_error, so the handler below is left for what the
        // standard library throws, such as bad_alloc or a filesystem_error. Both give the same
        // one-line form and status.
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zarud: %s\n", error.what());
        return 1;
    }
}
