/* The list store's checksum, Adler-32, over a large list's 48 MB, summed by
   zlib and by libdeflate over the same bytes: whole, and in pieces of 240
   bytes as a store is written entry by entry. Both must give the same sum.
   Build and run: cc -O2 -o checksum_speed bench/checksum_speed.c -lz -ldeflate && ./checksum_speed */
#include <libdeflate.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <zlib.h>

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

int main(void) {
  const size_t size = (size_t)48 << 20, piece = 240;
  unsigned char* bytes = malloc(size);
  if (bytes == NULL) return 1;
  for (size_t i = 0; i < size; ++i) bytes[i] = (unsigned char)(i * 2654435761u >> 13);
  for (int run = 0; run < 3; ++run) {
    double start = Now();
    uLong zlibWhole = adler32_z(1, bytes, size);
    double zlibWholeMs = (Now() - start) * 1e3;
    start = Now();
    unsigned deflateWhole = libdeflate_adler32(1, bytes, size);
    double deflateWholeMs = (Now() - start) * 1e3;
    start = Now();
    uLong zlibPieces = 1;
    for (size_t at = 0; at < size; at += piece) zlibPieces = adler32_z(zlibPieces, bytes + at, piece);
    double zlibPiecesMs = (Now() - start) * 1e3;
    start = Now();
    unsigned deflatePieces = 1;
    for (size_t at = 0; at < size; at += piece) deflatePieces = libdeflate_adler32(deflatePieces, bytes + at, piece);
    double deflatePiecesMs = (Now() - start) * 1e3;
    if (zlibWhole != deflateWhole || zlibPieces != deflatePieces) {
      fprintf(stderr, "the sums differ\n");
      return 1;
    }
    printf("whole: zlib %.1f ms, libdeflate %.1f ms; in pieces of %zu bytes: zlib %.1f ms, libdeflate %.1f ms\n",
           zlibWholeMs, deflateWholeMs, piece, zlibPiecesMs, deflatePiecesMs);
  }
  free(bytes);
  return 0;
}
