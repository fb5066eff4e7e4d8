# SPDX-License-Identifier: MIT
/* The PVH entry of a 32-bit kernel that has none of its own.

   QEMU enters it in flat 32-bit protected mode with %ebx at the start-info
   block (hvm_start_info: the count and list of modules at 0x0c and 0x10,
   the command line at 0x18, the ACPI root at 0x20, the memory map and its
   count at 0x28 and 0x30). It fills in Linux's boot parameters (the zero
   page) at ZERO_PAGE: the command line (0x228), the ACPI root (0x70), the
   first module as the initramfs (0x218, 0x21c), and the memory map as the
   e820 table (its count at 0x1e8, at most 128 entries of 20 bytes at
   0x2d0, from the map's entries of 24). Then it jumps to the kernel's
   32-bit entry, whose address the loader writes into kernel_entry, with
   %esi at the zero page and %ebp, %edi and %ebx zero, as the 32-bit boot
   protocol has it.

   guest/direct_boot.py assembles it (as --32, no preprocessor) with SHIM_ADDRESS (where it is loaded)
   and ZERO_PAGE defined, and loads it as it is, position and all: the only
   addresses in it are those two and kernel_entry's own. */

        .code32
        .text
        .globl  pvh_entry, kernel_entry
pvh_entry:
        cld
        movl    $ZERO_PAGE, %edi
        movl    0x18(%ebx), %eax
        movl    %eax, 0x228(%edi)
        movl    0x20(%ebx), %eax
        movl    %eax, 0x70(%edi)
        cmpl    $0, 0x0c(%ebx)
        je      1f
        movl    0x10(%ebx), %esi
        movl    0x00(%esi), %eax
        movl    %eax, 0x218(%edi)
        movl    0x08(%esi), %eax
        movl    %eax, 0x21c(%edi)
1:      movl    0x28(%ebx), %esi
        movl    0x30(%ebx), %ecx
        cmpl    $128, %ecx
        jbe     2f
        movl    $128, %ecx
2:      movb    %cl, 0x1e8(%edi)
        addl    $0x2d0, %edi
3:      jecxz   4f
        movsl; movsl; movsl; movsl; movsl
        addl    $4, %esi
        decl    %ecx
        jmp     3b
4:      movl    $ZERO_PAGE, %esi
        xorl    %ebp, %ebp
        xorl    %edi, %edi
        xorl    %ebx, %ebx
        jmp     *(SHIM_ADDRESS + kernel_entry - pvh_entry)
kernel_entry:
        .long   0
