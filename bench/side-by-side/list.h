#pragma once

// `morvane-read list IMAGE`: opens a disk image as Morvane does and prints the path of every
// file and folder of every volume in it, one per line. Returns the exit status.
int listImage(const char* path);
