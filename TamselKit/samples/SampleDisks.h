#pragma once

#include "bytes/Bytes.h"

#include <filesystem>
#include <string>
#include <vector>

// The made-up floppies that come with Morvane, for people without old media of their own.
// Every byte is fixed: the same build always writes the same files.
namespace tamsel::SampleDisks {

struct Disk {
    std::string fileName;
    Bytes bytes;
};

// "Sampler": an 800K HFS floppy in a DiskCopy 4.2 image, with MacPaint and PICT pictures,
// a MacWrite document and SimpleText notes.
Bytes sampler();
// "Sketches 1985": a raw 400K MFS floppy with MacPaint pictures and a note.
Bytes sketches1985();

// Both disks under their file names, in the order the application lists them.
std::vector<Disk> all();

// Writes every disk into `folder` (made when missing), replacing files of the same names
// only when their bytes differ. Throws DiskError::io when a file cannot be written.
void write(const std::filesystem::path& folder);

} // namespace tamsel::SampleDisks
