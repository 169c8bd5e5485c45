// The Multiboot-1 information record the boot loader passes to the kernel.
//
// The layout is the one boot loaders actually write (GRUB's own declaration of
// the record): 32-bit words, with the colour description of the frame buffer
// at offset 112 after two bytes of alignment padding. The kernel reads `flags`,
// `mem_upper` and the frame-buffer fields; the rest is declared for
// completeness.
#pragma once

namespace mem {

// Bits of multiboot_info::flags telling which fields are valid.
constexpr unsigned long MULTIBOOT_INFO_MEMORY = 0x00000001;       // mem_lower, mem_upper
constexpr unsigned long MULTIBOOT_INFO_BOOTDEV = 0x00000002;      // boot_device
constexpr unsigned long MULTIBOOT_INFO_CMDLINE = 0x00000004;      // cmdline
constexpr unsigned long MULTIBOOT_INFO_MODS = 0x00000008;         // mods_count, mods_addr
constexpr unsigned long MULTIBOOT_INFO_AOUT_SYMS = 0x00000010;    // u.aout_sym
constexpr unsigned long MULTIBOOT_INFO_ELF_SHDR = 0x00000020;     // u.elf_sec
constexpr unsigned long MULTIBOOT_INFO_MEM_MAP = 0x00000040;      // mmap_length, mmap_addr
constexpr unsigned long MULTIBOOT_INFO_DRIVE_INFO = 0x00000080;   // drives_length, drives_addr
constexpr unsigned long MULTIBOOT_INFO_CONFIG_TABLE = 0x00000100; // config_table
constexpr unsigned long MULTIBOOT_INFO_BOOT_LOADER_NAME = 0x00000200;
constexpr unsigned long MULTIBOOT_INFO_APM_TABLE = 0x00000400;
constexpr unsigned long MULTIBOOT_INFO_VBE_INFO = 0x00000800;
constexpr unsigned long MULTIBOOT_INFO_FRAMEBUFFER_INFO = 0x00001000;

// Values of multiboot_info::framebuffer_type.
constexpr unsigned char MULTIBOOT_FRAMEBUFFER_TYPE_INDEXED = 0;
constexpr unsigned char MULTIBOOT_FRAMEBUFFER_TYPE_RGB = 1;
constexpr unsigned char MULTIBOOT_FRAMEBUFFER_TYPE_EGA_TEXT = 2;

// Symbol table of an a.out kernel (flag bit 4).
struct multiboot_aout_symbol_table {
    unsigned long tabsize;
    unsigned long strsize;
    unsigned long addr;
    unsigned long reserved;
};

// Section header table of an ELF kernel (flag bit 5).
struct multiboot_elf_section_header_table {
    unsigned long num;
    unsigned long size;
    unsigned long addr;
    unsigned long shndx;
};

struct multiboot_info {
    unsigned long flags;            // 0
    unsigned long mem_lower;        // 4: KiB of conventional memory
    unsigned long mem_upper;        // 8: KiB of memory above 1 MiB
    unsigned long boot_device;      // 12
    unsigned long cmdline;          // 16: physical address of a C string
    unsigned long mods_count;       // 20
    unsigned long mods_addr;        // 24
    union {                         // 28..43
        multiboot_aout_symbol_table aout_sym;
        multiboot_elf_section_header_table elf_sec;
    } u;
    unsigned long mmap_length;      // 44
    unsigned long mmap_addr;        // 48
    unsigned long drives_length;    // 52
    unsigned long drives_addr;      // 56
    unsigned long config_table;     // 60
    unsigned long boot_loader_name; // 64
    unsigned long apm_table;        // 68
    unsigned long vbe_control_info; // 72
    unsigned long vbe_mode_info;    // 76
    unsigned short vbe_mode;        // 80
    unsigned short vbe_interface_seg; // 82
    unsigned short vbe_interface_off; // 84
    unsigned short vbe_interface_len; // 86
    unsigned long long framebuffer_addr; // 88: physical address of the frame buffer
    unsigned long framebuffer_pitch;     // 96: bytes per line
    unsigned long framebuffer_width;     // 100: pixels
    unsigned long framebuffer_height;    // 104: lines
    unsigned char framebuffer_bpp;       // 108: bits per pixel
    unsigned char framebuffer_type;      // 109: MULTIBOOT_FRAMEBUFFER_TYPE_*
    union {                              // 112..117 (after two bytes of padding)
        struct {                         // indexed colour
            unsigned long framebuffer_palette_addr;        // 112
            unsigned short framebuffer_palette_num_colors; // 116
        };
        struct {                         // direct RGB colour
            unsigned char framebuffer_red_field_position;   // 112
            unsigned char framebuffer_red_mask_size;        // 113
            unsigned char framebuffer_green_field_position; // 114
            unsigned char framebuffer_green_mask_size;      // 115
            unsigned char framebuffer_blue_field_position;  // 116
            unsigned char framebuffer_blue_mask_size;       // 117
        };
    };
};

static_assert(__builtin_offsetof(multiboot_info, mem_upper) == 8);
static_assert(__builtin_offsetof(multiboot_info, mmap_length) == 44);
static_assert(__builtin_offsetof(multiboot_info, vbe_mode) == 80);
static_assert(__builtin_offsetof(multiboot_info, framebuffer_addr) == 88);
static_assert(__builtin_offsetof(multiboot_info, framebuffer_pitch) == 96);
static_assert(__builtin_offsetof(multiboot_info, framebuffer_width) == 100);
static_assert(__builtin_offsetof(multiboot_info, framebuffer_height) == 104);
static_assert(__builtin_offsetof(multiboot_info, framebuffer_bpp) == 108);
static_assert(__builtin_offsetof(multiboot_info, framebuffer_type) == 109);
static_assert(__builtin_offsetof(multiboot_info, framebuffer_palette_addr) == 112);
static_assert(__builtin_offsetof(multiboot_info, framebuffer_palette_num_colors) == 116);
static_assert(__builtin_offsetof(multiboot_info, framebuffer_red_field_position) == 112);
static_assert(__builtin_offsetof(multiboot_info, framebuffer_blue_mask_size) == 117);
static_assert(sizeof(multiboot_info) == 120);

}  // namespace mem
