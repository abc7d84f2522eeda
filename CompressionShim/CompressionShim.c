#include "CompressionShim.h"

#include <bzlib.h>
#include <string.h>
#include <zlib.h>

/* zlib and libbz2 count in 32 bits (uInt, unsigned int). */
#define COUNT_LIMIT ((int64_t)1 << 32)

/* libbz2 refuses a null pointer even for zero bytes; an empty buffer points here instead. */
static uint8_t emptyBuffer[1];

/* Replaces a null pointer of an empty buffer; false when the pair cannot be used. */
static int usable(const uint8_t** pointer, int64_t count) {
    if (count < 0) return 0;
    if (*pointer == NULL) {
        if (count != 0) return 0;
        *pointer = emptyBuffer;
    }
    return 1;
}

static int usableBuffers(const uint8_t** source, int64_t sourceCount, uint8_t** destination,
                         int64_t capacity) {
    const uint8_t* out = *destination;
    if (!usable(source, sourceCount) || !usable(&out, capacity)) return 0;
    /* The destination only ever gets emptyBuffer when its capacity is 0: nothing is written. */
    *destination = (uint8_t*)out;
    return 1;
}

static int fitsLibraryCounts(int64_t sourceCount, int64_t capacity) {
    return sourceCount < COUNT_LIMIT && capacity < COUNT_LIMIT;
}

int64_t carchive_inflate(const uint8_t* source, int64_t sourceCount, uint8_t* destination,
                         int64_t capacity) {
    if (!fitsLibraryCounts(sourceCount, capacity) ||
        !usableBuffers(&source, sourceCount, &destination, capacity))
        return -1;

    z_stream stream;
    memset(&stream, 0, sizeof stream);
    if (inflateInit(&stream) != Z_OK) return -1;
    stream.next_in = (Bytef*)source;
    stream.avail_in = (uInt)sourceCount;
    stream.next_out = destination;
    stream.avail_out = (uInt)capacity;
    int result = inflate(&stream, Z_FINISH);
    int64_t produced = (int64_t)stream.total_out;
    inflateEnd(&stream);

    /* Running out of room or of input still leaves good bytes behind: the caller judges. */
    if (result == Z_STREAM_END || result == Z_OK || result == Z_BUF_ERROR) return produced;
    return -1;
}

int64_t carchive_bunzip2(const uint8_t* source, int64_t sourceCount, uint8_t* destination,
                         int64_t capacity) {
    if (!fitsLibraryCounts(sourceCount, capacity) ||
        !usableBuffers(&source, sourceCount, &destination, capacity))
        return -1;

    unsigned int length = (unsigned int)capacity;
    int result = BZ2_bzBuffToBuffDecompress((char*)destination, &length, (char*)source,
                                            (unsigned int)sourceCount, 0, 0);
    return result == BZ_OK ? (int64_t)length : -1;
}

int64_t carchive_deflate(const uint8_t* source, int64_t sourceCount, uint8_t* destination,
                         int64_t capacity) {
    if (!usableBuffers(&source, sourceCount, &destination, capacity)) return -1;

    uLongf length = (uLongf)capacity;
    int result = compress2(destination, &length, source, (uLong)sourceCount, 9);
    return result == Z_OK ? (int64_t)length : -1;
}

int64_t carchive_bzip2(const uint8_t* source, int64_t sourceCount, uint8_t* destination,
                       int64_t capacity) {
    if (!fitsLibraryCounts(sourceCount, capacity) ||
        !usableBuffers(&source, sourceCount, &destination, capacity))
        return -1;

    unsigned int length = (unsigned int)capacity;
    int result = BZ2_bzBuffToBuffCompress((char*)destination, &length, (char*)source,
                                          (unsigned int)sourceCount, 9, 0, 0);
    return result == BZ_OK ? (int64_t)length : -1;
}
