#ifndef COMPRESSION_SHIM_H
#define COMPRESSION_SHIM_H

/*
 * One-call compression over zlib and libbz2, for callers that hold the whole input and a
 * destination of known capacity in memory.
 *
 * Every function takes the source bytes and their count, a destination and its capacity,
 * and returns the number of bytes written into the destination, or -1 on any failure.
 * Nothing is written beyond the capacity, nothing outlives the call, and no state is
 * shared, so the functions may run on any number of threads at once. A negative count is
 * a failure (-1). A null pointer is accepted only with a count of 0.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The shape that all four functions share. */
typedef int64_t (*carchive_codec)(const uint8_t* source, int64_t sourceCount, uint8_t* destination,
                                  int64_t capacity);

/*
 * Inflates one zlib stream (zlib header, deflate data, Adler-32 trailer; not raw deflate,
 * not gzip). A stream that does not fit returns exactly the capacity, one cut short returns
 * the bytes produced so far; so a result equal to the capacity may mean the destination was
 * too small. Bytes that are not a zlib stream give -1, and so does either count at 2^32 or
 * more, without touching either buffer.
 */
int64_t carchive_inflate(const uint8_t* source, int64_t sourceCount, uint8_t* destination,
                         int64_t capacity);

/*
 * Decompresses one bzip2 stream. Unlike carchive_inflate, a destination too small for the
 * whole stream, a stream cut short and either count at 2^32 or more all give -1.
 */
int64_t carchive_bunzip2(const uint8_t* source, int64_t sourceCount, uint8_t* destination,
                         int64_t capacity);

/* Compresses into one zlib stream at level 9; -1 when the destination is too small. */
int64_t carchive_deflate(const uint8_t* source, int64_t sourceCount, uint8_t* destination,
                         int64_t capacity);

/*
 * Compresses into one bzip2 stream with 900 kB blocks; -1 when the destination is too
 * small or either count is 2^32 or more.
 */
int64_t carchive_bzip2(const uint8_t* source, int64_t sourceCount, uint8_t* destination,
                       int64_t capacity);

#ifdef __cplusplus
}
#endif

#endif
