#!/usr/bin/env python3
"""Prints the side of the largest solid black square in a binary PPM (P6) image.

A pixel counts as black when each of its channels is below 40.
   black-square.py <image.ppm>
"""
import sys


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    magic, width, height, maxval = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
    if magic != b"P6" or maxval != 255:
        sys.exit(f"not an 8-bit P6 image: {magic!r} {maxval}")
    pixels = data[pos + 1:pos + 1 + width * height * 3]
    if len(pixels) != width * height * 3:
        sys.exit("truncated image")
    return width, height, pixels


def main():
    width, height, pixels = read_ppm(sys.argv[1])
    best = 0
    above = [0] * (width + 1)
    for y in range(height):
        row = pixels[y * width * 3:(y + 1) * width * 3]
        here = [0] * (width + 1)
        for x in range(width):
            if row[3 * x] < 40 and row[3 * x + 1] < 40 and row[3 * x + 2] < 40:
                side = 1 + min(above[x + 1], above[x], here[x])
                here[x + 1] = side
                if side > best:
                    best = side
        above = here
    print(best)


if __name__ == "__main__":
    main()
