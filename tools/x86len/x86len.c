/* x86len: the hooking engine's instruction-length decoder over a byte range of a file.
   Usage: x86len [--at] FILE [OFFSET [LENGTH]]   (numbers in C notation: 0x... for hex)
   Decodes linearly from OFFSET and prints one line per instruction: its offset from the start
   of the range in hex and its length in decimal. Bytes that are not a valid instruction print
   length 0 and decoding goes on at the next byte.
   With --at, decodes instead at each offset (hex, from the start of the range) read from
   standard input, one per line, so that another disassembler's boundaries can be checked one
   by one. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "x86/x86_length.h"

int main(int argc, char **argv)
{
    int at_mode = argc > 1 && strcmp(argv[1], "--at") == 0;
    if (at_mode) {
        argv++;
        argc--;
    }
    if (argc < 2 || argc > 4) {
        fprintf(stderr, "usage: x86len [--at] FILE [OFFSET [LENGTH]]\n");
        return 2;
    }
    FILE *f = fopen(argv[1], "rb");
    if (!f) {
        fprintf(stderr, "x86len: cannot open %s\n", argv[1]);
        return 1;
    }
    long offset = argc > 2 ? strtol(argv[2], NULL, 0) : 0;
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    long length = argc > 3 ? strtol(argv[3], NULL, 0) : size - offset;
    if (offset < 0 || length < 0 || offset + length > size) {
        fprintf(stderr, "x86len: range outside the file\n");
        return 1;
    }
    unsigned char *code = malloc(length ? (size_t)length : 1);
    fseek(f, offset, SEEK_SET);
    if (!code || fread(code, 1, (size_t)length, f) != (size_t)length) {
        fprintf(stderr, "x86len: cannot read %s\n", argv[1]);
        return 1;
    }
    fclose(f);

    static char out[1 << 16];
    setvbuf(stdout, out, _IOFBF, sizeof out);
    if (at_mode) {
        char line[64];
        while (fgets(line, sizeof line, stdin)) {
            long at = strtol(line, NULL, 16);
            x86_insn insn;
            size_t n = at >= 0 && at < length ? x86_decode(code + at, (size_t)(length - at), &insn) : 0;
            printf("%lx %u\n", at, (unsigned)n);
        }
        fflush(stdout);
        return 0;
    }
    for (long at = 0; at < length;) {
        x86_insn insn;
        size_t n = x86_decode(code + at, (size_t)(length - at), &insn);
        printf("%lx %u\n", at, (unsigned)n);
        at += n ? (long)n : 1;
    }
    fflush(stdout);
    free(code);
    return 0;
}
