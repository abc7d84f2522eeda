#!/usr/bin/env python3
"""Wraps a raw 400K/800K/720K/1440K floppy in a DiskCopy 4.2 image: dc42.py raw out name.
Written from the published header layout, apart from Morvane's own writer."""
import struct
import sys

raw = open(sys.argv[1], 'rb').read()
name = sys.argv[3].encode('mac_roman')[:63]
formats = {409600: (0, 0x02), 819200: (1, 0x22), 737280: (2, 0x22), 1474560: (3, 0x22)}
disk_format, format_byte = formats[len(raw)]
checksum = 0
for (word,) in struct.iter_unpack('>H', raw):
    checksum = (checksum + word) & 0xFFFFFFFF
    checksum = ((checksum >> 1) | (checksum << 31)) & 0xFFFFFFFF
header = bytes([len(name)]) + name.ljust(63, b'\0')
header += struct.pack('>IIIIBBH', len(raw), 0, checksum, 0, disk_format, format_byte, 0x0100)
assert len(header) == 84
open(sys.argv[2], 'wb').write(header + raw)
